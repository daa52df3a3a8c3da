/*
 * Maps a database return code to a fixed English text, with the exception's own text as the answer
 * for code -1. GetDbErrorText narrows the code and asks GetDbErrorTableText, which settles the
 * special codes in a switch, then searches the rows common to both tables, and last falls back to
 * an unknown-error text. A null from the lookup is the signal to use the exception's text, so the
 * two functions must agree on it.
 */
#include "MFC_Wrapper/Sources/Database/DbException.h"

namespace VYN::WMFC {

namespace {

// One code with its text. The texts are string literals, so a pointer handed out from a row stays
// valid for the whole run.
struct DB_ERROR_ROW {
  int16_t code;
  const char* text;
};

// Rows shared by both tables.
const DB_ERROR_ROW k_dbErrorRows[] = {
    {1001,
     "Connection to the data source failed. You passed a NULL CDatabase pointer to your recordset constructor and "
     "the subsequent attempt to create a connection based on GetDefaultConnect failed."},
    {1002, "An attempt to scroll did not succeed because the data source does not support backward scrolling."},
    {1003,
     "You attempted to open a table (or what you gave could not be identified as a procedure call or SELECT "
     "statement) but there are no columns identified in record field exchange (RFX) function calls in your "
     "DoFieldExchange override."},
    {1005, "You called CRecordset::Update without previously calling CRecordset::AddNew or CRecordset::Edit."},
    {1006, "You called CRecordset::Update or Delete for a table with no unique key and changed multiple records."},
    {1007,
     "You attempted to edit or delete a previously deleted record. You must scroll to a new current record after a "
     "deletion."},
    {1008, "You called CRecordset::Update or Delete, but when the operation began the record could no longer be found."},
    {1009,
     "You attempted to update a read-only recordset, or the data source is read-only. No update operations can be "
     "performed with the recordset or the CDatabase object it is associated with."},
    {1010,
     "The ODBC driver was unable to specify the total size of a CLongBinary data value. The operation probably "
     "failed because a global memory block could not be preallocated."},
    {1011,
     "An attempt to load the ODBC.DLL failed; Windows could not find or could not load this DLL. This error is "
     "fatal."},
    {1012, "A call to CRecordset::Open requesting a dynaset failed. Dynasets are not supported by the driver."},
    {1013,
     "A call to CRecordset::Open requesting a snapshot failed. Snapshots are not supported by the driver. (This "
     "should only occur when the ODBC cursor library \x97 ODBCCURS.DLL \x97 is not present.)"},
    {1014,
     "The driver for a CDatabase::OpenEx or CDatabase::Open call does not conform to required ODBC API Conformance "
     "level 1 (SQL_OAC_LEVEL1)."},
    {1015,
     "The driver for a CDatabase::OpenEx or CDatabase::Open call does not conform to the required ODBC SQL "
     "Conformance level of Minimum (SQL_OSC_MINIMUM)."},
    {1018, "Your request for a dynaset could not be fulfilled because a Level 2-compliant ODBC driver is required."},
    {1019,
     "Your request for a dynaset could not be fulfilled because your ODBC driver does not support positioned "
     "updates."},
    {1020,
     "Your request to lock records for update could not be fulfilled because your ODBC driver does not support "
     "locking."},
    {1021,
     "You requested more data than you have provided storage for. For information on increasing the provided data "
     "storage for CString or CByteArray data types, see the nMaxLength argument for RFX_Text and RFX_Binary under "
     "Macros and Globals."},
};

}  // namespace

// Callers must be ready for null, which comes back for -1 alone. Any other value gets a text: 1016
// and 1017, for example, have no row and end at the unknown-error text.
const char* GetDbErrorTableText(int16_t returnCode, DB_ERROR_TABLE table) {
  const bool connection = table == DB_ERROR_TABLE::CONNECTION;
  // The codes whose wording depends on the table are handled here, ahead of the shared rows. Code
  // 1004 has no shared row, so removing its case would turn it into an unknown error.
  switch (returnCode) {
    case -1:
      return nullptr;
    case -2:
      return connection
                 ? "Function failed due to an invalid environment handle, connection handle, or statement handle. "
                   "This indicates a programming error. No additional information is available from ::SQLError."
                 : "Function failed due to an invalid environment handle, connection handle, or statement handle. "
                   "This indicates a programming error. No additional information is available from the ODBC "
                   "function SQLError.";
    // The record set text begins with a space and the connection text does not; the tests compare
    // both from their first character.
    case 1004:
      return connection ? "The type of an RFX function in your DoFieldExchange override is not compatible with the "
                          "column data type in the recordset."
                        : " The type of an RFX function in your DoFieldExchange override is not compatible with the "
                          "column data type in the recordset.";
    default:
      break;
  }
  // A plain linear search, so the rows need no particular order, but a code entered twice would
  // only ever give its first text.
  for (const DB_ERROR_ROW& row : k_dbErrorRows)
    if (row.code == returnCode) return row.text;
  return connection ? "Unknown error" : "Unknown error has occured.";
}

std::string GetDbErrorText(const DB_EXCEPTION& exception, DB_ERROR_TABLE table) {
  // The code is cut to 16 bits before the lookup, so 0x10000 + 1001 finds the row of 1001. The
  // result is a string of its own and does not depend on the exception living on.
  const char* text = GetDbErrorTableText(static_cast<int16_t>(exception.GetReturnCode()), table);
  return text ? std::string(text) : exception.GetErrorText();
}

}  // namespace VYN::WMFC
