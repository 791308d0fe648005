/*
 * Changes the password stored in page 0, within the caller's open transaction or else one of its
 * own.
 */
#include "jet/database.h"
#include "jet/database_internal.h"
#include "jet/header.h"

namespace jet {

void Database::SetPassword(std::string_view new_password) {
  Pager& pager = *state_->pager;
  bool own_transaction = !pager.in_transaction();
  if (own_transaction) pager.Begin();
  try {
    PageBuffer& page0 = pager.Modify(0);
    EncodeHeaderPassword(page0.data(), page0.size(), new_password);
    if (own_transaction) pager.Commit();
  } catch (...) {
    // A Commit that throws has already ended the transaction.
    if (own_transaction && pager.in_transaction()) pager.Rollback();
    throw;
  }
}

}  // namespace jet
