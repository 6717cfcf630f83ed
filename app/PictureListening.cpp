/*
 * Gives the server a peer filter built from ReceiverAllow, then has it listen on ReceiverAddress;
 * the filter is set before listen is called.
 */
#include "app/PictureListening.h"

#include <QString>

#include "app/config/ConfigFile.h"
#include "app/toolkit/PeerFilter.h"
#include "app/toolkit/ServerControl.h"

namespace velmora {

void listenForPictures(ServerControl& server, const ConfigFile& config) {
  server.setPeerFilter(PeerFilter::fromList(QString::fromStdString(config.value(ConfigFile::kReceiverAllow))));
  server.listen(QString::fromStdString(config.value(ConfigFile::kReceiverAddress)));
}

}  // namespace velmora
