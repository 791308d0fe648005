#include "jet/format.h"

namespace jet {

uint16_t FixedColumnSize(ColumnType t) {
  switch (t) {
    case ColumnType::kByte: return 1;
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong:
    case ColumnType::kSingle: return 4;
    case ColumnType::kCurrency:
    case ColumnType::kDouble:
    case ColumnType::kDateTime: return 8;
    case ColumnType::kGuid: return 16;
    case ColumnType::kNumeric: return 17;
    default: return 0;
  }
}

const Format& Jet3Format() {
  static const Format f = {
      .version = Version::kJet3,
      .page_size = 2048,
      .max_file_size = uint64_t(1) << 30,
      .max_file_size_text = "1 GB",
      .product = "Access 97",
      .header_mask_length = 126,
      .header_sort_order = 0x3A,
      .header_password_length = 20,
      .data_row_count = 8,
      .data_header_size = 10,
      .max_rows_per_page = 255,
      .tdef_row_count = 12,
      .tdef_autonumber = 16,
      .tdef_table_type = 20,
      .tdef_max_cols = 21,
      .tdef_var_cols = 23,
      .tdef_num_cols = 25,
      .tdef_num_idx = 27,
      .tdef_num_real_idx = 31,
      .tdef_owned_pages = 35,
      .tdef_free_pages = 39,
      .tdef_index_counts = 43,
      .tdef_index_count_size = 8,
      .tdef_column_size = 18,
      .tdef_real_index_size = 39,
      .tdef_logical_index_size = 20,
      .col_type = 0,
      .col_number = 1,
      .col_var_index = 3,
      .col_index = 5,
      .col_misc = 11,
      .col_flags = 13,
      .col_fixed_offset = 14,
      .col_length = 16,
      .row_count_size = 1,
      .name_length_size = 1,
      .index_bitmask_offset = 0x16,
      .index_entries_offset = 0xF8,
      .lval_row_header = 0,
      .text_unit = 1,
  };
  return f;
}

const Format& Jet4Format() {
  static const Format f = {
      .version = Version::kJet4,
      .page_size = 4096,
      .max_file_size = uint64_t(1) << 31,
      .max_file_size_text = "2 GB",
      .product = "Access 2000/2003",
      .header_mask_length = 128,
      .header_sort_order = 0x6E,
      .header_password_length = 40,
      .data_row_count = 12,
      .data_header_size = 14,
      .max_rows_per_page = 255,
      .tdef_row_count = 16,
      .tdef_autonumber = 20,
      .tdef_table_type = 40,
      .tdef_max_cols = 41,
      .tdef_var_cols = 43,
      .tdef_num_cols = 45,
      .tdef_num_idx = 47,
      .tdef_num_real_idx = 51,
      .tdef_owned_pages = 55,
      .tdef_free_pages = 59,
      .tdef_index_counts = 63,
      .tdef_index_count_size = 12,
      .tdef_column_size = 25,
      .tdef_real_index_size = 52,
      .tdef_logical_index_size = 28,
      .col_type = 0,
      .col_number = 5,
      .col_var_index = 7,
      .col_index = 9,
      .col_misc = 11,
      .col_flags = 15,
      .col_fixed_offset = 21,
      .col_length = 23,
      .row_count_size = 2,
      .name_length_size = 2,
      .index_bitmask_offset = 0x1B,
      .index_entries_offset = 0x1E0,
      .lval_row_header = 0,
      .text_unit = 2,
  };
  return f;
}

}  // namespace jet
