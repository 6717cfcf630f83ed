#pragma once
// The start-up checks, in this order, each waiting on a worker thread so that
// the window stays live: the engine starting (when "Host" is the loopback
// address of the offline engine: "正在启动离线引擎…" in the status line while
// it starts), the engine proving who it is, then the token check, which shows
// its outcome in the caption. Only when all of them passed is the program
// ready (Program::readiness).
//
// What stops the checks is said in plain words: config.ini that could not be
// prepared, an engine that did not start or is not the user's, a "Host"
// without "http://" or "https://" (nothing is sent to it; the user is told
// which value in which config.ini is wrong). A refused token says so and then
// opens the API key window.
#include <functional>
#include <string>

namespace velmora {

class OfflineEngine;
class Program;

inline constexpr const char* kTokenGoodSuffix = "---服务器验证成功";
inline constexpr const char* kTokenBadSuffix = "---服务器验证失败";
inline constexpr const char* kTokenBadMessage = "服务器授权失败！请检查API KEY";
inline constexpr const char* kEngineStarting = "正在启动离线引擎…";

// The checks for ProgramOptions::startUp. engine: the offline engine the
// program starts when "Host" names it (null: none is started; the token is
// checked at whatever "Host" names). configProblem: what prepareConfig found
// in the way, if anything; it is said instead of any check.
std::function<void(Program&)> startUpChecks(OfflineEngine* engine, std::string configProblem = {});

}  // namespace velmora
