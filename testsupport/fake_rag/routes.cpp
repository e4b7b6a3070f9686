// The routes of the fake retrieval service over its in-memory library.

#include <algorithm>
#include <cctype>
#include <set>

#include "fake_rag/state.h"
#include "rag/records_json.h"
#include "runtime/file.h"

namespace quillary::fake_rag {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// Every JSON answer goes through to_api_json, keeping the key order of the OrderedJson it is
// given.
Answer json_answer(int status, const OrderedJson& body) { return {status, runtime::to_api_json(body)}; }
Answer detail(int status, std::string_view text) { return json_answer(status, OrderedJson{{"detail", std::string(text)}}); }

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 1;  // skip the leading "/"
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    out.push_back(decode_segment(path.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits on whitespace and lowercases each word; punctuation stays attached, e.g. "Graph, nets"
// gives ["graph,", "nets"].
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!current.empty()) out.push_back(lower(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(lower(current));
  return out;
}

FakePaper* find_paper(std::vector<FakePaper>& papers, const std::string& id) {
  for (auto& p : papers) {
    if (p.paper.paper_id == id) return &p;
  }
  return nullptr;
}

// With available_only, disabled chunks are dropped; otherwise every chunk is listed in stored
// order.
OrderedJson chunk_list(const std::vector<FakeChunk>& chunks, bool available_only) {
  OrderedJson list = OrderedJson::array();
  for (const auto& c : chunks) {
    if (available_only && c.disabled) continue;
    list.push_back(rag::chunk_to_json(c.chunk));
  }
  return list;
}

// A search by keywords: the share of query words found in a chunk is its score.
std::vector<rag::Result> keyword_search(const std::vector<FakePaper>& papers, const std::string& query,
                                        const std::set<std::string>& only, int top_k) {
  std::vector<rag::Result> hits;
  auto terms = words(query);
  if (terms.empty()) return hits;
  for (const auto& p : papers) {
    // Trashed papers are never searched, and a non-empty id set limits the search to those papers.
    if (p.trashed || (!only.empty() && !only.contains(p.paper.paper_id))) continue;
    for (const auto& c : p.chunks) {
      if (c.disabled) continue;
      std::string text = lower(c.chunk.content);
      int found = 0;
      // A plain substring test on the lowercased content, so "net" counts inside "network", and a
      // repeated query word counts twice.
      for (const auto& t : terms) found += text.find(t) != std::string::npos;
      if (found == 0) continue;
      rag::Result r;
      r.chunk_id = c.chunk.id;
      r.paper_id = p.paper.paper_id;
      r.content = c.chunk.content;
      // E.g. the query "graph neural nets" against a chunk containing "graph" and "neural" scores
      // 2/3 ≈ 0.67.
      r.score = static_cast<double>(found) / static_cast<double>(terms.size());
      r.page = c.chunk.page;
      r.bbox = c.chunk.bbox;
      r.block_type = c.chunk.block_type;
      r.section_title = c.chunk.section_title;
      r.quality_flags = c.chunk.quality_flags;
      r.quality_reasons = c.chunk.quality_reasons;
      hits.push_back(std::move(r));
    }
  }
  // A stable sort, so ties keep paper order and then chunk order.
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  // A missing, zero or negative top_k means 10 results.
  if (top_k <= 0) top_k = 10;
  if (hits.size() > static_cast<size_t>(top_k)) hits.resize(static_cast<size_t>(top_k));
  return hits;
}

std::vector<std::string> string_list(const Json& body, const char* key) {
  return runtime::value_or<std::vector<std::string>>(body, key, {});
}

// Applies the fields of a PATCH body that the paper record knows.
bool apply_fields(rag::Paper& paper, const Json& fields) {
  // Round-trips the current paper through JSON so that fields absent from the PATCH keep their
  // values. A nested value in the PATCH replaces the old one whole.
  Json merged = Json::parse(runtime::to_api_json(rag::paper_to_json(paper)));
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    // The id cannot be changed by a PATCH.
    if (it.key() == "paper_id") continue;
    merged[it.key()] = it.value();
  }
  auto updated = rag::paper_from_json(merged);
  // If the merged record does not parse, the paper is left unchanged and the caller answers 422.
  if (!updated) return false;
  paper = std::move(*updated);
  return true;
}

}  // namespace

std::string decode_segment(std::string_view segment) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < segment.size(); ++i) {
    // "%XY" is decoded only when two hex digits follow, e.g. "a%20b" gives "a b", while "%zz" and
    // a lone trailing "%" are copied as they are.
    if (segment[i] == '%' && i + 2 < segment.size() && hex(segment[i + 1]) >= 0 && hex(segment[i + 2]) >= 0) {
      // E.g. "%2F" gives 2 * 16 + 15 = 47, the character '/'.
      out += static_cast<char>(hex(segment[i + 1]) * 16 + hex(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

Answer FakeRagService::State::route(const std::string& method, const std::string& target, const std::string& raw_body) {
  auto question = target.find('?');
  std::string path = target.substr(0, question);
  std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  auto seg = split_path(path);
  // Needs an exact segment count, with "*" matching any one segment: {"api","papers","*"} takes
  // "/api/papers/p1" but not "/api/papers/p1/chunks".
  auto is = [&](std::initializer_list<std::string_view> want) {
    if (seg.size() != want.size()) return false;
    size_t i = 0;
    for (auto w : want) {
      if (w != "*" && seg[i] != w) return false;
      ++i;
    }
    return true;
  };

  Json body;
  // The body is parsed before any route is matched, so invalid JSON answers 422 on any method or
  // path, even one that would otherwise be 404.
  if (!raw_body.empty()) {
    auto parsed = runtime::parse_json(raw_body);
    if (!parsed) return detail(422, "invalid json");
    body = std::move(*parsed);
  }

  // Like the bundled service once its OCR channel is configured.
  if (is({"health"}) && method == "GET") return json_answer(200, {{"status", "ok"}, {"ocr", true}});

  if (is({"search"}) && method == "POST") {
    // When fixed results are set, paper_ids, query and top_k are all ignored.
    auto paper_ids = string_list(body, "paper_ids");
    if (search_results) {
      OrderedJson list = OrderedJson::array();
      for (const auto& r : *search_results) list.push_back(rag::result_to_json(r));
      return json_answer(200, {{"results", list}});
    }
    auto hits = keyword_search(papers, runtime::value_or<std::string>(body, "query", ""),
                               {paper_ids.begin(), paper_ids.end()}, runtime::value_or<int>(body, "top_k", 0));
    OrderedJson list = OrderedJson::array();
    for (const auto& r : hits) list.push_back(rag::result_to_json(r));
    return json_answer(200, {{"results", list}});
  }

  if (is({"api", "internal", "chunks:batchGet"}) && method == "POST") {
    auto wanted = string_list(body, "chunk_ids");
    OrderedJson list = OrderedJson::array();
    // The output follows the requested ids, and a repeated id repeats its chunk. Unknown ids are
    // skipped. Disabled chunks and chunks of trashed papers are still returned.
    for (const auto& id : wanted) {
      for (const auto& p : papers) {
        for (const auto& c : p.chunks) {
          if (c.chunk.id == id) list.push_back(rag::chunk_to_json(c.chunk));
        }
      }
    }
    return json_answer(200, {{"chunks", list}});
  }

  if (is({"api", "internal", "papers", "*", "chunks"}) && method == "GET") {
    FakePaper* p = find_paper(papers, seg[3]);
    if (!p) return detail(404, "paper not found");
    // Only the exact query "available_only=true" filters the list; the totals always count every
    // chunk.
    bool available_only = query == "available_only=true";
    int disabled = static_cast<int>(std::count_if(p->chunks.begin(), p->chunks.end(), [](auto& c) { return c.disabled; }));
    OrderedJson answer = OrderedJson::object();
    answer["chunks"] = chunk_list(p->chunks, available_only);
    answer["total"] = p->chunks.size();
    answer["available_total"] = static_cast<int>(p->chunks.size()) - disabled;
    answer["disabled_total"] = disabled;
    return json_answer(200, answer);
  }

  if (is({"api", "papers"}) && method == "GET") {
    OrderedJson list = OrderedJson::array();
    for (const auto& p : papers) {
      // Trashed papers are left out of the listing.
      if (!p.trashed) list.push_back(rag::paper_to_json(p.paper));
    }
    return json_answer(200, list);
  }

  if (is({"api", "papers", "batch-delete"}) && method == "POST") {
    auto ids = string_list(body, "paper_ids");
    bool permanent = runtime::value_or<bool>(body, "permanent", false);
    int count = 0;
    // Unknown ids are skipped. An already trashed paper still counts. A repeated id counts again
    // unless the first pass erased it permanently.
    for (const auto& id : ids) {
      auto it = std::find_if(papers.begin(), papers.end(), [&](auto& p) { return p.paper.paper_id == id; });
      if (it == papers.end()) continue;
      ++count;
      if (permanent) {
        papers.erase(it);
      } else {
        it->trashed = true;
      }
    }
    // Saved even when nothing changed.
    save();
    return json_answer(200, {{"deleted_count", count}});
  }

  if (is({"api", "papers", "trash", "empty"}) && method == "DELETE") {
    auto before = papers.size();
    std::erase_if(papers, [](const FakePaper& p) { return p.trashed; });
    save();
    // deleted_count is the drop in list size, e.g. 5 papers of which 2 are trashed gives 2.
    return json_answer(200, {{"deleted_count", before - papers.size()}});
  }

  if (is({"api", "papers", "*", "permanent"}) && method == "DELETE") {
    // Removes the paper whether or not it is trashed.
    auto removed = std::erase_if(papers, [&](const FakePaper& p) { return p.paper.paper_id == seg[2]; });
    if (removed == 0) return detail(404, "paper not found");
    save();
    return json_answer(200, {{"ok", true}});
  }

  if (is({"api", "papers", "*"}) && (method == "GET" || method == "PATCH")) {
    FakePaper* p = find_paper(papers, seg[2]);
    // A trashed paper reads as missing for both GET and PATCH.
    if (!p || p->trashed) return detail(404, "paper not found");
    if (method == "PATCH") {
      // A body that is not an object, or fields the paper record rejects, answer 422 without
      // saving; on success the updated record is returned.
      if (!body.is_object() || !apply_fields(p->paper, body)) return detail(422, "invalid fields");
      save();
    }
    return json_answer(200, rag::paper_to_json(p->paper));
  }

  return detail(404, "Not Found");
}

runtime::Result<void> FakeRagService::State::load() {
  if (data_dir.empty()) return {};
  // Read with a size limit of 256 << 20 bytes (256 MiB).
  auto text = runtime::read_file(data_dir / "papers.json", 256u << 20);
  if (!text) {
    // A missing papers.json is not an error; the library simply stays as it is.
    if (text.error().is(runtime::kNotFoundCode)) return {};
    return std::unexpected(text.error());
  }
  auto json = runtime::parse_json(*text);
  if (!json) return std::unexpected(json.error().wrap("papers.json"));
  std::vector<FakePaper> loaded;
  // The papers are built into a separate list, so one bad paper or chunk fails the whole load and
  // leaves papers untouched. "trashed" and "disabled" default to false.
  for (const auto& item : runtime::value_or<Json>(*json, "papers", Json::array())) {
    auto paper = rag::paper_from_json(item);
    if (!paper) return std::unexpected(paper.error().wrap("papers.json"));
    FakePaper fp{std::move(*paper), {}, runtime::value_or<bool>(item, "trashed", false)};
    for (const auto& c : runtime::value_or<Json>(item, "chunks", Json::array())) {
      auto chunk = rag::chunk_from_json(c);
      if (!chunk) return std::unexpected(chunk.error().wrap("papers.json"));
      fp.chunks.push_back({std::move(*chunk), runtime::value_or<bool>(c, "disabled", false)});
    }
    loaded.push_back(std::move(fp));
  }
  papers = std::move(loaded);
  return {};
}

void FakeRagService::State::save() const {
  if (data_dir.empty()) return;
  OrderedJson list = OrderedJson::array();
  for (const auto& p : papers) {
    OrderedJson item = rag::paper_to_json(p.paper);
    item["trashed"] = p.trashed;
    OrderedJson chunks = OrderedJson::array();
    for (const auto& c : p.chunks) {
      OrderedJson cj = rag::chunk_to_json(c.chunk);
      cj["disabled"] = c.disabled;
      chunks.push_back(std::move(cj));
    }
    item["chunks"] = std::move(chunks);
    list.push_back(std::move(item));
  }
  std::error_code ec;
  // Errors from creating the directory and from the write are ignored, so the in-memory library
  // stays authoritative for this run.
  std::filesystem::create_directories(data_dir, ec);
  (void)runtime::write_file_atomic(data_dir / "papers.json",
                                   runtime::to_api_json_indented(OrderedJson{{"papers", list}}));
}

}  // namespace quillary::fake_rag
