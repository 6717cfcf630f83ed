#pragma once
// Starts the picture receiver's server control as config.ini says:
// ReceiverAddress is the local address it listens on (empty: every local
// address; "127.0.0.1" keeps it to this machine), ReceiverAllow the peers it
// takes (addresses or subnets separated by commas or blanks; empty: every
// peer). What came of it follows as the server's listening or listenFailed.
namespace velmora {

class ConfigFile;
class ServerControl;

void listenForPictures(ServerControl& server, const ConfigFile& config);

}  // namespace velmora
