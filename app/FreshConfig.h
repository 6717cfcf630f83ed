#pragma once
// config.ini before the program starts using it. Without one, the program
// sets up the offline engine: the engine's key pair (made once in its data
// folder) in stored form, "Host" the engine's address on 127.0.0.1 and the
// similarity threshold at 80, the engine's "same person" score. A config.ini
// that is there is never changed.
#include <filesystem>
#include <string>

#include "app/EngineSetup.h"

namespace velmora {

// Writes a fresh config.ini when there is none, or checks that the one there
// can be read. Returns what stands in the way, in plain words (UTF-8), or
// empty text when config.ini is ready.
std::string prepareConfig(const std::filesystem::path& config, const EngineSetup& engine);

}  // namespace velmora
