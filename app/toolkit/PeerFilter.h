#pragma once
// Which peers a server takes: every peer, or only those on a list of
// addresses and subnets. The list is the user's text: entries separated by
// commas or blanks, each an IPv4 or IPv6 address ("192.168.1.20", "::1") or
// a subnet ("192.168.1.0/24"). An IPv4 peer that reaches a dual-stack socket
// (seen as ::ffff:a.b.c.d) is matched as its IPv4 address.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace velmora {

class PeerFilter {
 public:
  // Takes every peer.
  PeerFilter() = default;
  // Takes the peers the list names; an empty (or blank) list takes every
  // peer. Entries that are no address are kept in invalidEntries and match
  // nobody, so a mistyped list never lets more peers in than it names.
  static PeerFilter fromList(const QString& list);

  bool allows(const QHostAddress& peer) const;
  bool takesEveryPeer() const { return !restricted_; }
  const QStringList& invalidEntries() const { return invalid_; }

 private:
  bool restricted_ = false;
  QList<QPair<QHostAddress, int>> subnets_;  // address and prefix length
  QStringList invalid_;
};

}  // namespace velmora
