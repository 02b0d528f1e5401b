/*
 * Runs the scanned operation: no row gives 1, a failed optional output check prints and gives 1,
 * else the row's own result.
 */
#include "app/dispatch.h"

#include <string>

#include "app/operation_table.h"
#include "base/error.h"

namespace tessen {

int DispatchOperation(const CommandLineSettings& s) {
  const Operation* op = s.operation;
  if (op == nullptr) return 1;
  std::string error;
  if (op->outputsAreNoInputs && !op->outputsAreNoInputs(s, &error)) {
    PrintError(error);
    return 1;
  }
  return op->run(s);
}

}  // namespace tessen
