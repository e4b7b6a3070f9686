#pragma once
// The compiled patterns of the metadata package, built once and then only read.

#include <re2/re2.h>

namespace quillary::rag::metadata::patterns {

const RE2& abstractLabel();
const RE2& keywordLabel();
const RE2& keywordLabelAnywhere();
const RE2& parenPart();
const RE2& keywordSeparators();
const RE2& leadingHeading();
const RE2& titleLabel();
const RE2& dotLeaders();
const RE2& uploadPrefix();
const RE2& copyCounter();
const RE2& authorYearTitle();
const RE2& supSub();
const RE2& markdownImage();
const RE2& lineHeadings();
const RE2& bullets();
// Chunk splitter's heading markers.
const RE2& chunkHeading();
// Year signals.
const RE2& doi();
const RE2& arxiv();
const RE2& yearIssue();
const RE2& yearHalfMonth();
const RE2& yearMonth();
const RE2& doiSeparators();

}  // namespace quillary::rag::metadata::patterns
