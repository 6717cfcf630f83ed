#pragma once
// The token check of the window set-up: asks the service for an access token
// and shows the outcome in the caption; on failure the user is told and the
// API key window opens, and the set-up goes on once it has been closed. A
// "Host" without "http://" or "https://" is not asked at all: the user is told
// which value in which config.ini is not a valid address.
//
// With the offline engine the check comes after the engine is made to answer
// (OfflineEngine): when it cannot be, or when config.ini could not be
// prepared, the user is told why instead of being asked for keys.
#include <functional>
#include <string>

#include "app/OfflineEngine.h"

namespace velmora {

class Program;

inline constexpr const char* kTokenGoodSuffix = "---服务器验证成功";
inline constexpr const char* kTokenBadSuffix = "---服务器验证失败";
inline constexpr const char* kTokenBadMessage = "服务器授权失败！请检查API KEY";
inline constexpr const char* kEngineStarting = "正在启动离线引擎…";

void checkServiceToken(Program& program);

// The check after the engine's start: a failed start is reported in its own
// words (no key window: the keys are not what is wrong); a refused token on a
// loopback address says that the program answering there is not the engine
// it should be.
void checkServiceTokenAfter(Program& program, const EngineStart& engine);

// When "Host" is a loopback address, makes the engine answer there, with
// "正在启动离线引擎…" in the status line while it starts.
EngineStart startOfflineEngine(Program& program, OfflineEngine& engine);

// The token check of the installed program: config.ini's problem (from
// prepareConfig) when there is one, else the engine's start, then the check.
std::function<void(Program&)> engineTokenCheck(OfflineEngine& engine, std::string configProblem);

}  // namespace velmora
