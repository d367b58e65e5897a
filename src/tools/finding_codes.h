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

enum class FindingCode {
  // check: how the records read
  kTabInRecord = 101,
  kCommaInField = 102,
  kLeftTypedValue = 103,
  kTextInSkippedColumns = 104,
  kTextAfterLastField = 105,
  kTextOnEmptyGroupLine = 106,
  kLoneLf = 107,
  kLoneCr = 108,
  kEndMark = 109,
  kTextAfterDeck = 110,
  kRecordOutOfStep = 111,
  kTabSeparatedRecord = 112,
  // check: what stops the run
  kDeckEndsEarly = 201,
  kCountOverCapacity = 202,
  kIndexOutsideSections = 203,
  kUnreadableField = 204,
  kDistanceOverflow = 205,
  kDsDividesByZero = 206,
  kDsNegative = 207,
  kDsOverflow = 208,
  kInterpolationDividesByZero = 209,
  kInterpolationNegative = 210,
  kInterpolationOverflow = 211,
  kReachPreparationOverflow = 212,
  kReachNeverSettles = 213,
  kReachDividesByZero = 214,
  kReachOverflow = 215,
  kRunStops = 216,
  // check: what the values make of the run
  kGrainPointAboveN = 301,
  kGrainPointsOutOfOrder = 302,
  kBoundaryAboveN = 303,
  kBoundariesOutOfOrder = 304,
  kSectionsWithoutDs = 305,
  kLevelsOutsideReaches = 306,
  kReachRejected = 307,
  kInputTooWideForReport = 308,
  kResultTooWideForReport = 309,
  // fix
  kFixLoneLf = 401,
  kFixLoneCr = 402,
  kFixTabExpanded = 403,
  kFixTabMadeBlank = 404,
  kFixRightAligned = 405,
  kFixTextCut = 406,
  kFixCrsRemoved = 407,
  kFixTabSeparated = 408,
  // import
  kImportMalformedJson = 501,
  kImportMissingValue = 502,
  kImportNotWholeNumber = 503,
  kImportBeyondIntegerRange = 504,
  kImportNotNumber = 505,
  kImportBeyondRealRange = 506,
  kImportValueDoesNotFit = 507,
  kImportBadTitle = 508,
  kImportRowOutOfPlace = 509,
  kImportCountDisagrees = 510,
  kImportCsvLayout = 511,
  kImportJsonLayout = 512,
  kImportNotFilledIn = 513,
};

struct FindingCodeInfo {
  FindingCode code;
  const char* name;     // "tab-in-record"
  const char* meaning;  // one sentence, as the manual lists it
};

// Every code, in number order.
std::span<const FindingCodeInfo> finding_codes();
const FindingCodeInfo& finding_info(FindingCode c);
// "LP101".
std::string code_id(FindingCode c);
// "LP101 tab-in-record".
std::string code_label(FindingCode c);

}  // namespace levelprof::tools
