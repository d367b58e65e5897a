#include "tools/finding_codes.h"

#include <algorithm>
#include <cstdio>

namespace levelprof::tools {

namespace {

using C = FindingCode;

// The manual's list of codes is checked against this table word for word.
constexpr FindingCodeInfo kCodes[] = {
    {C::kTabInRecord, "tab-in-record", "a TAB counts as one column, so later fields move"},
    {C::kCommaInField, "comma-in-field",
     "a comma ends a field early and moves the fields after it"},
    {C::kLeftTypedValue, "left-typed-value",
     "a number typed to the left of its field, whose trailing blanks read as zeros"},
    {C::kTextInSkippedColumns, "text-in-skipped-columns", "text in columns the reading skips"},
    {C::kTextAfterLastField, "text-after-last-field", "text after the record's last field"},
    {C::kTextOnEmptyGroupLine, "text-on-empty-group-line",
     "text on the group line of a case with no section, which is not read"},
    {C::kLoneLf, "lone-lf", "a line ends with LF alone, so two lines read as one record"},
    {C::kLoneCr, "lone-cr", "a CR without LF, read as a character"},
    {C::kEndMark, "end-mark", "a Ctrl-Z ends the deck before its last line"},
    {C::kTextAfterDeck, "text-after-deck", "lines after the last record of the last case"},
    {C::kRecordOutOfStep, "record-out-of-step",
     "a line has the shape of another record: one before it is missing or extra"},
    {C::kTabSeparatedRecord, "tab-separated-record",
     "a record's values stand apart by TABs instead of in their columns"},
    {C::kDeckEndsEarly, "deck-ends-early", "the deck ends before a record the run needs"},
    {C::kCountOverCapacity, "count-over-capacity", "N, ND or NE beyond what the program holds"},
    {C::kIndexOutsideSections, "index-outside-sections", "IP or IB outside 1..300"},
    {C::kUnreadableField, "unreadable-field", "a field the run cannot read"},
    {C::kDistanceOverflow, "distance-overflow", "DIST or AVE.LE. beyond the largest REAL"},
    {C::kDsDividesByZero, "ds-divides-by-zero", "a grain point's DS divides by zero"},
    {C::kDsNegative, "ds-negative", "a grain point's DS is negative"},
    {C::kDsOverflow, "ds-overflow", "a grain point's DS, S, DB or BX beyond the largest REAL"},
    {C::kInterpolationDividesByZero, "interpolation-divides-by-zero",
     "interpolating DS between two grain points divides by zero"},
    {C::kInterpolationNegative, "interpolation-negative",
     "interpolating DS between two grain points gives a negative DS"},
    {C::kInterpolationOverflow, "interpolation-overflow",
     "interpolating DS gives a value beyond the largest REAL"},
    {C::kReachPreparationOverflow, "reach-preparation-overflow",
     "preparing a reach goes beyond the largest REAL"},
    {C::kReachNeverSettles, "reach-never-settles", "a reach's iteration never converges"},
    {C::kReachDividesByZero, "reach-divides-by-zero", "a reach divides by zero"},
    {C::kReachOverflow, "reach-overflow", "a reach gives K or a level beyond the largest REAL"},
    {C::kRunStops, "run-stops", "any other fault that stops the run"},
    {C::kGrainPointAboveN, "grain-point-above-n", "IP above the case's N"},
    {C::kGrainPointsOutOfOrder, "grain-points-out-of-order",
     "a grain point's section not after the one before"},
    {C::kBoundaryAboveN, "boundary-above-n", "IB above the case's N"},
    {C::kBoundariesOutOfOrder, "boundaries-out-of-order",
     "a boundary's section not above the one before"},
    {C::kSectionsWithoutDs, "sections-without-ds",
     "sections inside the reaches whose DS no grain point of the case sets"},
    {C::kLevelsOutsideReaches, "levels-outside-reaches",
     "the summary prints HL of sections no reach of the case solves"},
    {C::kReachRejected, "reach-rejected", "a reach the run rejects: its K is negative"},
    {C::kInputTooWideForReport, "input-too-wide-for-report",
     "SECNO, LENGTH or WIDTH the report prints as asterisks"},
    {C::kResultTooWideForReport, "result-too-wide-for-report",
     "a computed value the report prints as asterisks"},
    {C::kFixLoneLf, "lone-lf-made-crlf", "a line ended by LF alone now ends with CR LF"},
    {C::kFixLoneCr, "lone-cr-made-crlf", "a line ended by CR alone now ends with CR LF"},
    {C::kFixTabExpanded, "tab-expanded", "a TAB became the blanks up to the next tab stop"},
    {C::kFixTabMadeBlank, "tab-made-blank", "a TAB became one blank, which reads the same"},
    {C::kFixRightAligned, "value-right-aligned", "an integer typed to the left now stands right"},
    {C::kFixTextCut, "text-cut", "text after the record's last field cut"},
    {C::kFixCrsRemoved, "crs-removed", "CRs before a line's CR LF removed"},
    {C::kFixTabSeparated, "values-put-in-fields",
     "values that stood apart by TABs each put in its own field"},
    {C::kImportMalformedJson, "malformed-json", "the file is not well-formed JSON"},
    {C::kImportMissingValue, "missing-value", "a value the record needs is missing"},
    {C::kImportNotWholeNumber, "not-a-whole-number", "an INTEGER value that is not a whole number"},
    {C::kImportBeyondIntegerRange, "beyond-integer-range",
     "an INTEGER value beyond the 32-bit range"},
    {C::kImportNotNumber, "not-a-number", "a REAL value that is not a number"},
    {C::kImportBeyondRealRange, "beyond-real-range", "a REAL value beyond the REAL range"},
    {C::kImportValueDoesNotFit, "value-does-not-fit",
     "a value that its field's columns cannot hold exactly"},
    {C::kImportBadTitle, "bad-title", "a title the deck's 80 columns cannot hold as given"},
    {C::kImportRowOutOfPlace, "row-out-of-place",
     "a row out of the deck's order, or whose case or index disagrees with its place"},
    {C::kImportCountDisagrees, "count-disagrees",
     "NCASE, N, ND or NE differs from the rows that follow"},
    {C::kImportCsvLayout, "csv-layout", "a CSV header or row not in the table's layout"},
    {C::kImportJsonLayout, "json-layout", "a JSON document not in the table's layout"},
    {C::kImportNotFilledIn, "not-filled-in", "a value of an input template left empty (null)"},
};

}  // namespace

std::span<const FindingCodeInfo> finding_codes() {
  return kCodes;
}

const FindingCodeInfo& finding_info(FindingCode c) {
  return *std::find_if(std::begin(kCodes), std::end(kCodes),
                       [c](const FindingCodeInfo& i) { return i.code == c; });
}

std::string code_id(FindingCode c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "LP%03d", static_cast<int>(c));
  return buf;
}

std::string code_label(FindingCode c) {
  return code_id(c) + " " + finding_info(c).name;
}

}  // namespace levelprof::tools
