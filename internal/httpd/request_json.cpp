#include "httpd/request_json.h"

#include <deque>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillary::httpd {
namespace {

// Large enough that the allocator maps each full piece apart, so it goes back to the system
// when freed instead of staying in a heap after a burst of large bodies.
constexpr std::size_t kPieceBytes = 1 << 20;

// A body gathered in pieces and read once, front to back: each piece is freed as soon as the
// parser has passed it, so the text and the tree built from it are never both held whole.
class Pieces {
 public:
  // `expected`: the declared length, when there is one.
  explicit Pieces(std::optional<std::uint64_t> expected) : left_(expected) {}

  void append(std::string_view data) {
    while (!data.empty()) {
      if (pieces_.empty() || pieces_.back().size() >= kPieceBytes) {
        pieces_.emplace_back();
        // Without a declared length the piece grows as it fills.
        if (left_) pieces_.back().reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, *left_)));
      }
      std::size_t n = std::min(data.size(), kPieceBytes - pieces_.back().size());
      pieces_.back().append(data.substr(0, n));
      data.remove_prefix(n);
      if (left_) *left_ -= std::min<std::uint64_t>(*left_, n);
    }
  }
  bool empty() const { return pieces_.empty(); }

  // The input iterator the parser reads with; a default one is the end.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(Pieces* owner) : owner_(owner) {}
    reference operator*() const { return owner_->pieces_.front()[owner_->at_]; }
    Iterator& operator++() {
      owner_->advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return ended() == other.ended(); }

   private:
    bool ended() const { return !owner_ || owner_->pieces_.empty(); }
    Pieces* owner_ = nullptr;
  };

 private:
  void advance() {
    if (++at_ < pieces_.front().size()) return;
    pieces_.pop_front();
    at_ = 0;
  }

  std::deque<std::string> pieces_;
  std::size_t at_ = 0;
  std::optional<std::uint64_t> left_;
};

// Builds the tree the way the library's own builder does, but moves each string and key out
// of the parser instead of copying it: a body that is one long string costs it once.
class TreeBuilder {
 public:
  using Json = runtime::Json;

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(Json::number_integer_t v) { return add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return add(v); }
  bool string(Json::string_t& v) { return add(std::move(v)); }
  bool binary(Json::binary_t& v) { return add(std::move(v)); }
  bool start_object(std::size_t) {
    open_.push_back(place(Json::object()));
    return true;
  }
  bool key(Json::string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Json take() { return std::move(root_); }

 private:
  template <class V>
  bool add(V&& v) {
    place(Json(std::forward<V>(v)));
    return true;
  }
  // Earlier siblings may move when an array grows; only the open containers are pointed at,
  // and those never move while they are open.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    Json& slot = parent.get_ref<Json::object_t&>()[std::move(key_)];
    slot = std::move(value);
    return &slot;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::expected<runtime::Json, BodyError> readJSONObject(const Request& req, std::size_t max_bytes,
                                                       bool empty_is_object) {
  // The shape is judged as the bytes arrive: a body nested too deeply is refused at the level
  // past the limit, before the rest of it is read, held or parsed.
  const runtime::JsonLimits limits = runtime::json_limits_for(max_bytes);
  runtime::JsonShapeCheck shape(limits);
  Pieces pieces(req.content_length);
  bool only_blanks = true;
  // The body and the tree parsed from it are held at once for a moment.
  auto failed = req.read_body_pieces(max_bytes, 2, [&](std::string_view piece) {
    if (shape.feed(piece) != runtime::JsonShapeCheck::Verdict::Fits) return false;
    only_blanks = only_blanks && blank(piece);
    pieces.append(piece);
    return true;
  });
  if (shape.verdict() != runtime::JsonShapeCheck::Verdict::Fits) return std::unexpected(BodyError::TooComplex);
  if (failed) return std::unexpected(*failed);
  if (only_blanks) {
    if (empty_is_object && pieces.empty()) return runtime::Json::object();
    return std::unexpected(BodyError::Invalid);
  }
  TreeBuilder builder;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(Pieces::Iterator(&pieces), Pieces::Iterator(), &builder);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) return std::unexpected(BodyError::Malformed);
  runtime::Json value = builder.take();
  if (!value.is_object()) return std::unexpected(BodyError::Invalid);
  return value;
}

bool stringMember(const runtime::Json& body, const char* key, std::string* out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

bool boolMember(const runtime::Json& body, const char* key, std::optional<bool>* out) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  *out = it->get<bool>();
  return true;
}

}  // namespace quillary::httpd
