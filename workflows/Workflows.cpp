#include "workflows/Workflows.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "workflows/BatchRestore.h"
#include "workflows/ComparisonPage.h"
#include "workflows/RecognitionPages.h"
#include "workflows/ResultFileCommands.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

// Keeps the context the handlers were connected with for as long as the main
// window lives: handlers may hold it by reference.
class WorkflowHost : public QObject {
 public:
  WorkflowHost(const WorkflowContext& context, QObject* window) : QObject(window), context(context) {}
  WorkflowContext context;
};

// Once the program is ready (a batch continued before then would only send
// requests without a token), and no dialog (the API key window) is open: a
// batch cut short last time is offered back.
void offerRestoreWhenIdle(WorkflowContext& context, ComparisonPage* page, int delayMs = 0) {
  QTimer::singleShot(delayMs, page, [&context, page] {
    if (QApplication::activeModalWidget()) return offerRestoreWhenIdle(context, page, 250);
    offerBatchRestore(context, page->batch(), page->walk());
  });
}

void installResultFiles(WorkflowContext& context) {
  MainWindow& window = context.window;
  QObject::connect(window.导出当前列表, &QAction::triggered, &window, [&window, &prompts = context.prompts] {
    exportFolderList(*window.超级列表框_目录, window.fileDialog, prompts, &window);
  });
  QObject::connect(window.导入保存结果, &QAction::triggered, &window, [&window, &prompts = context.prompts] {
    importSavedResults(*window.超级列表框_目录, window.fileDialog, prompts, [&window] { window.fitColumns(); });
  });
}

}  // namespace

void installWorkflows(Program& program) {
  auto* host = new WorkflowHost(
      WorkflowContext{program.window(), program.state(), program.prompts(), &program.config(), &program.readiness()},
      &program.window());
  installResultFiles(host->context);
  ComparisonPage* page = installComparisonPage(host->context);
  QObject::connect(&program, &Program::ending, page, [page] { page->batch().endWithProgram(); });
  if (program.readiness().isReady()) offerRestoreWhenIdle(host->context, page);
  else
    QObject::connect(&program.readiness(), &Readiness::ready, page,
                     [context = &host->context, page] { offerRestoreWhenIdle(*context, page); });
  installRecognitionPages(host->context);
}

}  // namespace velmora
