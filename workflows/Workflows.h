#pragma once
// Connects every handler of the workflows and of the result files to the
// main window of a program.
#include <QString>

namespace velmora {

inline const QString kCloseDuringBatchQuestion = QStringLiteral(
    "对比正在进行…\n现在退出会停止对比；已有的对比结果会保留，下次启动时可以恢复并继续对比。\n要停止对比并退出吗？");

class Program;

void installWorkflows(Program& program);

}  // namespace velmora
