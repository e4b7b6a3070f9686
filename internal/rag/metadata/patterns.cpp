/*
 * Each named accessor declared in patterns.h is defined as a function returning a function-local
 * static RE2, built on its first call and handed back by reference. Every later caller in the
 * package shares that one compiled object. C++ runs a local static's initialization once, even
 * when the first calls race.
 */
#include "rag/metadata/patterns.h"

namespace quillary::rag::metadata::patterns {

namespace {
// \s in RE2 is ASCII only, so the front-matter patterns add \p{Zs} for U+3000 and friends.
#define QUILLARY_PATTERN(name, text)   \
  const RE2& name() {                  \
    static const RE2 re(text);         \
    return re;                         \
  }
}  // namespace

// Each front-matter label pattern takes an optional opening bracket, the label itself with spaces
// allowed between its characters, an optional closing bracket and colon, then captures everything
// after as group 1. The (?is) flags let "ABSTRACT" match and let the capture run across newlines.
// Callers FullMatch the trimmed block text, so the label must open it. keywordLabelAnywhere drops
// the ^ so it can find a label in the middle of a sentence.
QUILLARY_PATTERN(abstractLabel,
                 R"((?is)^\s*(?:[【〔［\[])?[\s\p{Zs}]*(?:摘[\s\p{Zs}]*要|内[\s\p{Zs}]*容[\s\p{Zs}]*提[\s\p{Zs}]*要|提[\s\p{Zs}]*要|内[\s\p{Zs}]*容[\s\p{Zs}]*摘[\s\p{Zs}]*要|论[\s\p{Zs}]*文[\s\p{Zs}]*摘[\s\p{Zs}]*要|abstract)[\s\p{Zs}]*(?:[】〕］\]])?[\s\p{Zs}]*[:：.]?[\s\p{Zs}]*(.*)$)")
QUILLARY_PATTERN(keywordLabel,
                 R"((?is)^\s*(?:[【〔［\[])?[\s\p{Zs}]*(?:关[\s\p{Zs}]*键[\s\p{Zs}]*词|關[\s\p{Zs}]*鍵[\s\p{Zs}]*詞|keywords|key[\s\p{Zs}]*words|index[\s\p{Zs}]*terms)[\s\p{Zs}]*(?:[】〕］\]])?[\s\p{Zs}]*[:：·.]?[\s\p{Zs}]*(.*)$)")
QUILLARY_PATTERN(keywordLabelAnywhere,
                 R"((?is)(?:[【〔［\[])?[\s\p{Zs}]*(?:关[\s\p{Zs}]*键[\s\p{Zs}]*词|關[\s\p{Zs}]*鍵[\s\p{Zs}]*詞|keywords|key[\s\p{Zs}]*words|index[\s\p{Zs}]*terms)[\s\p{Zs}]*[】〕］\]]?[\s\p{Zs}]*[:：·.]?[\s\p{Zs}]*(.*)$)")
QUILLARY_PATTERN(parenPart, R"([（(][^）)]*[）)])")
QUILLARY_PATTERN(keywordSeparators, R"([；;,，、]+)")
QUILLARY_PATTERN(leadingHeading, R"(^#{1,6}[\s\p{Zs}]+)")
QUILLARY_PATTERN(titleLabel, R"((?i)^(?:论文题目|学位论文题目|题目|title|subject)[\s\p{Zs}]*[:：][\s\p{Zs}]*)")
QUILLARY_PATTERN(dotLeaders, R"(\.{4,}|…{2,})")
QUILLARY_PATTERN(uploadPrefix, R"(^[0-9a-f]{8,}_)")
QUILLARY_PATTERN(copyCounter, R"(\s*\(\d+\)$)")
QUILLARY_PATTERN(authorYearTitle, R"(^(.{1,40}?)\s*-\s*((?:19|20)\d{2})\s*-\s*.+$)")
QUILLARY_PATTERN(supSub, R"((?is)</?(sup|sub)>)")
QUILLARY_PATTERN(markdownImage, R"(!\[[^\]]*\]\([^)]*\))")
QUILLARY_PATTERN(lineHeadings, R"((?m)^\s*#{1,6}\s*)")
QUILLARY_PATTERN(bullets, R"([·•・])")
QUILLARY_PATTERN(chunkHeading, R"((?m)^#{1,6}[ \t]+)")
QUILLARY_PATTERN(doi, R"(10\.\d{4,5}/[A-Za-z0-9.\-/]+)")
QUILLARY_PATTERN(arxiv, R"(\b((?:9[1-9]|[0-2]\d))\d{2}\.\d{4,5}(?:v\d+)?\b)")
QUILLARY_PATTERN(yearIssue, R"(((?:19|20)\d{2})\s*年\s*第\s*\d+\s*期)")
QUILLARY_PATTERN(yearHalfMonth, R"(((?:19|20)\d{2})\s*[.．]\s*\d{1,2}\s*(?:上|下))")
QUILLARY_PATTERN(yearMonth, R"(((?:19|20)\d{2})\s*年\s*/\s*\d{1,2}\s*月)")
QUILLARY_PATTERN(doiSeparators, R"([.\-/])")

#undef QUILLARY_PATTERN

}  // namespace quillary::rag::metadata::patterns
