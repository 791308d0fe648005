// The program's handlers skip a failing step and go on with the next one,
// showing nothing. RunStep runs one step that way, so a handler reads as its
// list of steps:
//
//   RunStep([&] { modDB::OpenConnection(conn, path); });
//   RunStep([&] { modDB::OpenRecordset(rs, conn, "Select * from aromatherapy"); });
//
// Only run-time errors (exceptions) are swallowed; RunStep returns whether the
// step completed.
#pragma once

#include <exception>
#include <utility>

template <class Step>
bool RunStep(Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (const std::exception&) {
    return false;
  } catch (...) {
    return false;
  }
}
