#pragma once
// Makes sure the program on the engine's loopback port is the user's own
// engine before the program hands it keys or pictures. The program sends a
// fresh random challenge; only an engine that holds the user's secret key can
// answer it with the right proof:
//   GET http://127.0.0.1:PORT/velmora/identity?challenge=<64 hex digits>
//   200 {"proof":"<64 lowercase hex digits>"}
// where proof = HMAC-SHA256(key = the plain secret key, message = the
// challenge text). The secret key itself never goes over the wire.
#include <string>

namespace velmora {

// The proof an engine holding secretKey gives for challenge.
std::string engineIdentityProof(const std::string& secretKey, const std::string& challenge);

// Empty when the program on 127.0.0.1:port proves it is the user's engine;
// otherwise the message for the user in UTF-8 ("端口 8711 已被其他程序占用", with the
// port). No answer, another status, a wrong or missing proof, a reply body of
// more than a few KB or no reply within 3 s all count as another program.
// Blocking: run it on a worker.
std::string engineIdentityProblem(int port, const std::string& secretKey);

}  // namespace velmora
