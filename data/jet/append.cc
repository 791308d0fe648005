#include "jet/database_internal.h"

namespace jet {

void AppendRow(Table::Impl&, Row&) { Throw(ErrorKind::kNotSupported, "appending rows is not available yet"); }

}  // namespace jet
