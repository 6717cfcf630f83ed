#pragma once
// At start-up: a batch that neither finished nor was stopped (the program
// crashed, was killed, or the power went) left its folder list and verdicts in
// the journal. The user is offered the list back, and then to go on with the
// folders that have no verdict yet.
namespace velmora {

class BatchComparison;
struct WorkflowContext;

// Asks about the journal of batch, if one is left; returns when the user has
// answered (and a continued batch has ended). Declining discards the journal.
void offerBatchRestore(WorkflowContext& context, BatchComparison& batch);

}  // namespace velmora
