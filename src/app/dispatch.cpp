#include "app/dispatch.h"

#include "app/operation_table.h"

namespace tessen {

int DispatchOperation(const CommandLineSettings& s) {
  const Operation* op = s.operation;
  if (op == nullptr) return 1;
  if (op->outputsAreNoInputs && !op->outputsAreNoInputs(s)) return 1;
  return op->run(s);
}

}  // namespace tessen
