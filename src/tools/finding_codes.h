// Every kind of finding that check, fix and import report has a stable code
// and a short name, so scripts and editors can filter on them. The numbers
// never change meaning once released; a finding that goes away leaves its
// number unused. Ranges: 100-199 how a record reads, 200-299 what stops the
// run, 300-399 what a case's values make of the run (check); 400-499 fix;
// 500-599 import.
#pragma once

#include <span>
#include <string>

namespace levelprof::tools {

// Every code in number order, once: X(enumerator, number, name, meaning),
// the meaning one sentence as the manual lists it.
#define LEVELPROF_FINDING_CODES(X)                                                                 \
  X(kTabInRecord, 101, "tab-in-record", "a TAB counts as one column, so later fields move")        \
  X(kCommaInField, 102, "comma-in-field",                                                          \
    "a comma ends a field early and moves the fields after it")                                    \
  X(kLeftTypedValue, 103, "left-typed-value",                                                      \
    "a number typed to the left of its field, whose trailing blanks read as zeros")                \
  X(kTextInSkippedColumns, 104, "text-in-skipped-columns", "text in columns the reading skips")    \
  X(kTextAfterLastField, 105, "text-after-last-field", "text after the record's last field")       \
  X(kTextOnEmptyGroupLine, 106, "text-on-empty-group-line",                                        \
    "text on the group line of a case with no section, which is not read")                         \
  X(kLoneLf, 107, "lone-lf", "a line ends with LF alone, so two lines read as one record")         \
  X(kLoneCr, 108, "lone-cr", "a CR without LF, read as a character")                               \
  X(kEndMark, 109, "end-mark", "a Ctrl-Z ends the deck before its last line")                      \
  X(kTextAfterDeck, 110, "text-after-deck", "lines after the last record of the last case")        \
  X(kRecordOutOfStep, 111, "record-out-of-step",                                                   \
    "a line has the shape of another record: one before it is missing or extra")                   \
  X(kTabSeparatedRecord, 112, "tab-separated-record",                                              \
    "a record's values stand apart by TABs instead of in their columns")                           \
  X(kValueProbablyMissing, 113, "value-probably-missing",                                          \
    "a group line holds fewer values than its sections while the lines beside it are full")        \
  X(kBlankField, 114, "blank-field", "a blank field where a value belongs, which reads as 0")      \
  X(kRealWithoutPoint, 115, "real-without-point",                                                  \
    "a REAL typed without its point in a field with implied decimals")                             \
  X(kShiftedLine, 116, "shifted-line",                                                             \
    "a line whose values all stand some columns off their fields")                                 \
  X(kCountDisagrees, 117, "count-disagrees-with-lines",                                            \
    "N, ND or NE disagrees with the lines that follow it")                                         \
  X(kPackedFields, 118, "packed-fields",                                                           \
    "values typed in consecutive 8-column fields where the record reads other columns")            \
  X(kDeckEndsEarly, 201, "deck-ends-early", "the deck ends before a record the run needs")         \
  X(kCountOverCapacity, 202, "count-over-capacity", "N, ND or NE beyond what the program holds")   \
  X(kIndexOutsideSections, 203, "index-outside-sections", "IP or IB outside 1..300")               \
  X(kUnreadableField, 204, "unreadable-field", "a field the run cannot read")                      \
  X(kDistanceOverflow, 205, "distance-overflow", "DIST or AVE.LE. beyond the largest REAL")        \
  X(kDsDividesByZero, 206, "ds-divides-by-zero", "a grain point's DS divides by zero")             \
  X(kDsNegative, 207, "ds-negative", "a grain point's DS is negative")                             \
  X(kDsOverflow, 208, "ds-overflow", "a grain point's DS, S, DB or BX beyond the largest REAL")    \
  X(kInterpolationDividesByZero, 209, "interpolation-divides-by-zero",                             \
    "interpolating DS between two grain points divides by zero")                                   \
  X(kInterpolationNegative, 210, "interpolation-negative",                                         \
    "interpolating DS between two grain points gives a negative DS")                               \
  X(kInterpolationOverflow, 211, "interpolation-overflow",                                         \
    "interpolating DS gives a value beyond the largest REAL")                                      \
  X(kReachPreparationOverflow, 212, "reach-preparation-overflow",                                  \
    "preparing a reach goes beyond the largest REAL")                                              \
  X(kReachNeverSettles, 213, "reach-never-settles", "a reach's iteration never converges")         \
  X(kReachDividesByZero, 214, "reach-divides-by-zero", "a reach divides by zero")                  \
  X(kReachOverflow, 215, "reach-overflow", "a reach gives K or a level beyond the largest REAL")   \
  X(kRunStops, 216, "run-stops", "any other fault that stops the run")                             \
  X(kGrainPointAboveN, 301, "grain-point-above-n", "IP above the case's N")                        \
  X(kGrainPointsOutOfOrder, 302, "grain-points-out-of-order",                                      \
    "a grain point's section not after the one before")                                            \
  X(kBoundaryAboveN, 303, "boundary-above-n", "IB above the case's N")                             \
  X(kBoundariesOutOfOrder, 304, "boundaries-out-of-order",                                         \
    "a boundary's section not above the one before")                                               \
  X(kSectionsWithoutDs, 305, "sections-without-ds",                                                \
    "sections inside the reaches whose DS no grain point of the case sets")                        \
  X(kLevelsOutsideReaches, 306, "levels-outside-reaches",                                          \
    "the summary prints HL of sections no reach of the case solves")                               \
  X(kReachRejected, 307, "reach-rejected", "a reach the run rejects: its K is negative")           \
  X(kInputTooWideForReport, 308, "input-too-wide-for-report",                                      \
    "SECNO, LENGTH or WIDTH the report prints as asterisks")                                       \
  X(kResultTooWideForReport, 309, "result-too-wide-for-report",                                    \
    "a computed value the report prints as asterisks")                                             \
  X(kFixLoneLf, 401, "lone-lf-made-crlf", "a line ended by LF alone now ends with CR LF")          \
  X(kFixLoneCr, 402, "lone-cr-made-crlf", "a line ended by CR alone now ends with CR LF")          \
  X(kFixTabExpanded, 403, "tab-expanded", "a TAB became the blanks up to the next tab stop")       \
  X(kFixTabMadeBlank, 404, "tab-made-blank", "a TAB became one blank, which reads the same")       \
  X(kFixRightAligned, 405, "value-right-aligned", "an integer typed to the left now stands right") \
  X(kFixTextCut, 406, "text-cut", "text after the record's last field cut")                        \
  X(kFixCrsRemoved, 407, "crs-removed", "CRs before a line's CR LF removed")                       \
  X(kFixTabSeparated, 408, "values-put-in-fields",                                                 \
    "values that stood apart by TABs each put in its own field")                                   \
  X(kFixShiftedBack, 409, "line-shifted-back",                                                     \
    "a line whose values all stood off their fields moved back")                                   \
  X(kImportMalformedJson, 501, "malformed-json", "the file is not well-formed JSON")               \
  X(kImportMissingValue, 502, "missing-value", "a value the record needs is missing")              \
  X(kImportNotWholeNumber, 503, "not-a-whole-number",                                              \
    "an INTEGER value that is not a whole number")                                                 \
  X(kImportBeyondIntegerRange, 504, "beyond-integer-range",                                        \
    "an INTEGER value beyond the 32-bit range")                                                    \
  X(kImportNotNumber, 505, "not-a-number", "a REAL value that is not a number")                    \
  X(kImportBeyondRealRange, 506, "beyond-real-range", "a REAL value beyond the REAL range")        \
  X(kImportValueDoesNotFit, 507, "value-does-not-fit",                                             \
    "a value that its field's columns cannot hold exactly")                                        \
  X(kImportBadTitle, 508, "bad-title", "a title the deck's 80 columns cannot hold as given")       \
  X(kImportRowOutOfPlace, 509, "row-out-of-place",                                                 \
    "a row out of the deck's order, or whose case or index disagrees with its place")              \
  X(kImportCountDisagrees, 510, "count-disagrees",                                                 \
    "NCASE, N, ND or NE differs from the rows that follow")                                        \
  X(kImportCsvLayout, 511, "csv-layout", "a CSV header or row not in the table's layout")          \
  X(kImportJsonLayout, 512, "json-layout", "a JSON document not in the table's layout")            \
  X(kImportNotFilledIn, 513, "not-filled-in", "a value of an input template left empty (null)")

enum class FindingCode {
// Takes the first two columns of a row and drops the texts: X(kLoneLf, 107, "lone-lf", ...)
// becomes `kLoneLf = 107,`. The comma after the last enumerator is allowed, so no row needs
// special treatment. A new code is one new row in the list, and the enum and the table of texts
// both pick it up. An enumerator used twice fails to compile, but a number used twice does not:
// both names would then be equal, and a lookup would give the texts of the earlier row for either.
// The macro is undefined right after use, so files that include this header do not see it.
#define LEVELPROF_FINDING_ENUMERATOR(id, number, name, meaning) id = number,
  LEVELPROF_FINDING_CODES(LEVELPROF_FINDING_ENUMERATOR)
#undef LEVELPROF_FINDING_ENUMERATOR
};

// One row of the table that the list expands to. Rows are filled by position as {code, name,
// meaning}, and the two texts have the same type, so swapping those members here without changing
// the row macro would still compile and print meanings as names. Plain pointers to string literals
// let the table be a compile-time constant: nothing is allocated, nothing has to be freed, and the
// texts last as long as the program, so a copy of a row stays valid too.
struct FindingCodeInfo {
  // The key that finding_info searches by. The row holds no separate number, since the enumerator
  // already carries it: the row for kDeckEndsEarly stores only that enumerator, and code_id casts
  // it back to 201. Number and texts therefore cannot drift apart within a row.
  FindingCode code;
  // Lower-case words joined by hyphens, without blanks, so in a label such as "LP101
  // tab-in-record" the first blank parts the code from the name. It is written out in the list and
  // not derived from the enumerator: kFixTabSeparated is "values-put-in-fields", so renaming an
  // enumerator leaves the output alone, while editing this text changes what users filter on. One
  // name can begin another, as "count-disagrees" (510) begins "count-disagrees-with-lines" (117),
  // so a filter has to compare the whole name.
  const char* name;     // "tab-in-record"
  // Starts in lower case unless the first word is a field name or an abbreviation, and has no full
  // stop, so whoever prints it as a sentence adds one. Several meanings hold commas or
  // parentheses, which matters to output that uses those as separators. code_label leaves this
  // text out and shows only number and name.
  const char* meaning;  // one sentence, as the manual lists it
};

// Every code, in number order.
std::span<const FindingCodeInfo> finding_codes();
// The row for `c`, found by comparing codes from the front of the table, because the gaps in the
// numbering rule out indexing by number. For kFixLoneLf (401) the search passes the 18 rows from
// 101, the 16 from 201 and the 9 from 301, then stops at the 44th. `c` must be one of the
// enumerators: a number cast to FindingCode without a row in the list, such as 0 or 119, has no
// answer here. The reference points into the constant table, so callers may keep it for the whole
// run. code_label takes the name from it.
const FindingCodeInfo& finding_info(FindingCode c);
// "LP101".
std::string code_id(FindingCode c);
// "LP101 tab-in-record".
std::string code_label(FindingCode c);

}  // namespace levelprof::tools
