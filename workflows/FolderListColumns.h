#pragma once
// The columns of the folder list: the folder, then the verdict of its last
// comparison, the score behind it and the picture it stopped at.
namespace velmora {

constexpr int kFolderColumn = 0;
constexpr int kVerdictColumn = 1;
constexpr int kScoreColumn = 2;
constexpr int kPositionColumn = 3;

}  // namespace velmora
