#pragma once
// At start-up: a batch that neither finished nor was stopped (the program
// crashed, was killed, or the power went) left its folder list and verdicts in
// its journal. The user is offered the list back, and then to go on with the
// folders that have no verdict yet. Only journals whose window is gone are
// offered (see BatchJournal::findLeft), newest first; the batches other
// windows are running are never touched.
namespace velmora {

class BatchComparison;
class FolderWalk;
struct WorkflowContext;

// Asks about each journal left in batch's journal folder, newest first, until
// the user restores one (the rest are offered at the next start). Declining
// discards a journal; one that cannot be read is renamed aside with a
// message. A restored list replaces the folder list, once the folder walk
// that may still fill it has stopped; its journal stays (see
// BatchComparison::keepRestoredJournal) until a new batch's journal holds the
// list.
void offerBatchRestore(WorkflowContext& context, BatchComparison& batch, FolderWalk& walk);

}  // namespace velmora
