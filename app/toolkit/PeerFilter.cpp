/*
 * fromList parses the user's list once into address-and-prefix pairs, and allows tests each peer
 * against them. Entries and peers both pass through plain() first, so a mapped IPv4 peer and an
 * IPv4 entry compare in the same protocol.
 */
#include "app/toolkit/PeerFilter.h"

#include <QRegularExpression>

namespace velmora {

namespace {

// An IPv4 address that came to a dual-stack socket, as the IPv4 address.
QHostAddress plain(const QHostAddress& address) {
  bool isIpv4 = false;
  const quint32 ipv4 = address.toIPv4Address(&isIpv4);
  return isIpv4 ? QHostAddress(ipv4) : address;
}

}  // namespace

PeerFilter PeerFilter::fromList(const QString& list) {
  static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
  PeerFilter filter;
  for (const QString& entry : list.split(separators, Qt::SkipEmptyParts)) {
    // Set by any nonblank entry, even one that fails to parse. A list of typos alone leaves
    // subnets_ empty but restricted, so allows refuses everyone.
    filter.restricted_ = true;
    const QPair<QHostAddress, int> subnet =
        entry.contains(QLatin1Char('/')) ? QHostAddress::parseSubnet(entry) : qMakePair(QHostAddress(entry), -1);
    if (subnet.first.isNull()) {
      filter.invalid_ << entry;
      continue;
    }
    const QHostAddress address = plain(subnet.first);
    // A bare address gets its full length: "::1" becomes ::1/128 and matches only itself.
    const int fullLength = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    filter.subnets_.append({address, subnet.second < 0 ? fullLength : subnet.second});
  }
  return filter;
}

bool PeerFilter::allows(const QHostAddress& peer) const {
  if (!restricted_) return true;
  const QHostAddress address = plain(peer);
  for (const auto& [network, length] : subnets_)
    if (address.isInSubnet(network, length)) return true;
  return false;
}

}  // namespace velmora
