/*
 * Maintains the add-in entries in jsaddons/publish.xml. merge streams the document through a
 * libxml2 reader into a writer, drops each jspluginonline element whose name attribute matches,
 * and, when url is non-empty, adds one fresh entry as the last child of the jsplugins root.
 * Install and Uninstall check their input and go through writeEntry, which reads the file (or
 * starts from a default document), merges and writes the result back. Query reads the same file
 * and returns the url of the first matching entry.
 */
#include "wps/publish.h"

#include <filesystem>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include "runtime/file.h"
#include "runtime/format.h"

namespace quillary::wps {

namespace {

namespace fs = std::filesystem;

// 8 << 20 = 8388608 bytes, used both as the read cap and as merge's size limit.
constexpr std::uint64_t kMaxPublishBytes = 8ull << 20;
// Starting document when publish.xml is absent and an entry is to be added.
constexpr std::string_view kDefaultDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<jsplugins></jsplugins>";

// Deleters so reader, writer and buffer are freed on every return path.
struct ReaderFree {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};
struct WriterFree {
  void operator()(xmlTextWriterPtr w) const { xmlFreeTextWriter(w); }
};
struct BufferFree {
  void operator()(xmlBufferPtr b) const { xmlBufferFree(b); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderFree>;

// Maps a null libxml string to "", so comparisons never dereference null.
const char* str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// No network, no external entities, no DTD loading: the file is outside data.
Reader openReader(std::string_view document) {
  // XML_PARSE_NONET forbids network fetches; NOERROR and NOWARNING keep libxml from printing, so
  // failures show only through the read status.
  return Reader(xmlReaderForMemory(document.data(), static_cast<int>(document.size()), "publish.xml", "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

runtime::Error parseError(std::string_view detail) {
  return runtime::Error(fmt::format("wps: publish.xml 解析失败: {}", detail));
}

// Wraps the text in double quotes, escaping '"' and '\' with a backslash: a"b becomes "a\"b".
std::string quoteText(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The first attribute with local name `local`, if any.
std::optional<std::string> attribute(xmlTextReaderPtr r, const char* local) {
  // Local names ignore prefixes, so "p:name" matches "name"; the reader is moved back to the
  // element so callers can keep reading it.
  std::optional<std::string> found;
  if (xmlTextReaderHasAttributes(r) != 1) return found;
  for (int ok = xmlTextReaderMoveToFirstAttribute(r); ok == 1; ok = xmlTextReaderMoveToNextAttribute(r)) {
    if (std::string_view(str(xmlTextReaderConstLocalName(r))) == local) {
      found = str(xmlTextReaderConstValue(r));
      break;
    }
  }
  xmlTextReaderMoveToElement(r);
  return found;
}

bool isOwnEntry(xmlTextReaderPtr r, const std::string& name) {
  // An entry without a name attribute yields none, which never equals the name.
  return std::string_view(str(xmlTextReaderConstLocalName(r))) == "jspluginonline" && attribute(r, "name") == name;
}

runtime::Result<std::optional<std::string>> readPublish(const std::string& jsaddonsDir) {
  // Three outcomes: a read error, none when the file is absent, or the file's text.
  auto data = runtime::read_file(fs::path(jsaddonsDir) / "publish.xml", kMaxPublishBytes);
  if (!data) {
    if (data.error().is(runtime::kNotFoundCode)) return std::optional<std::string>();
    return runtime::fail(data.error().rewrap("wps: 读取 publish.xml: " + data.error().message()));
  }
  return std::optional<std::string>(std::move(*data));
}

runtime::Result<void> writeEntry(const std::string& jsaddonsDir, const std::string& name, const std::string& url) {
  auto current = readPublish(jsaddonsDir);
  if (!current) return runtime::fail(current.error());
  // Uninstalling with no file is a no-op and creates no file.
  if (!*current && url.empty()) return {};
  auto merged = merge(*current ? **current : std::string(kDefaultDocument), name, url);
  if (!merged) return runtime::fail(merged.error());
  std::error_code ec;
  // The folder is created only after merge succeeded.
  fs::create_directories(jsaddonsDir, ec);
  if (ec) return runtime::fail("wps: 创建 jsaddons 目录: " + ec.message());
  // Unique temporary names in the same folder keep concurrent writers apart.
  auto written = runtime::write_file_atomic(fs::path(jsaddonsDir) / "publish.xml", *merged);
  if (!written) return runtime::fail(written.error().rewrap("wps: 写入 publish.xml: " + written.error().message()));
  return {};
}

}  // namespace

// Any failure returns before anything is written, so callers never write a half-merged document.
runtime::Result<std::string> merge(std::string_view document, const std::string& name, const std::string& url) {
  if (document.size() > kMaxPublishBytes) return runtime::fail(parseError("file too large"));
  Reader reader = openReader(document);
  if (!reader) return runtime::fail(parseError("cannot open reader"));
  std::unique_ptr<xmlBuffer, BufferFree> buffer(xmlBufferCreate());
  if (!buffer) return runtime::fail(parseError("out of memory"));
  std::unique_ptr<xmlTextWriter, WriterFree> writer(xmlNewTextWriterMemory(buffer.get(), 0));
  if (!writer) return runtime::fail(parseError("out of memory"));
  xmlTextReaderPtr r = reader.get();
  xmlTextWriterPtr w = writer.get();

  // depth counts open kept elements; skipDepth holds the depth at which a dropped non-empty entry
  // began. Example: an entry at depth 1 with one child sets skipDepth = 1, the child's start
  // raises depth to 2, its end lowers it to 1, and the entry's end, finding depth == 1, clears
  // skipping.
  int depth = 0;
  std::optional<int> skipDepth;
  bool rootSeen = false;
  bool started = false;
  auto startDocument = [&] {
    if (started) return;
    started = true;
    // The declaration is written lazily, at the first node that is kept.
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);  // ends with its own line feed
  };

  int status;
  while ((status = xmlTextReaderRead(r)) == 1) {
    int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      // The reader reports no end node for an element like <x/>, so empty elements are closed
      // right here.
      bool empty = xmlTextReaderIsEmptyElement(r) == 1;
      if (skipDepth) {
        if (!empty) ++depth;
        continue;
      }
      if (isOwnEntry(r, name)) {
        // An empty own entry leaves nothing to skip and is simply dropped.
        if (!empty) skipDepth = depth;
        continue;
      }
      startDocument();
      if (std::string_view(str(xmlTextReaderConstLocalName(r))) == "jsplugins") rootSeen = true;
      // The qualified name, prefix included, is written so kept elements keep their form.
      xmlTextWriterStartElement(w, xmlTextReaderConstName(r));
      if (xmlTextReaderHasAttributes(r) == 1) {
        for (int ok = xmlTextReaderMoveToFirstAttribute(r); ok == 1; ok = xmlTextReaderMoveToNextAttribute(r))
          xmlTextWriterWriteAttribute(w, xmlTextReaderConstName(r), xmlTextReaderConstValue(r));
        xmlTextReaderMoveToElement(r);
      }
      if (empty) {
        // An empty root still receives the new entry.
        if (rootSeen && !url.empty() && std::string_view(str(xmlTextReaderConstLocalName(r))) == "jsplugins") {
          xmlTextWriterStartElement(w, x("jspluginonline"));
          xmlTextWriterWriteAttribute(w, x("name"), x(name.c_str()));
          xmlTextWriterWriteAttribute(w, x("type"), x("wps"));
          xmlTextWriterWriteAttribute(w, x("url"), x(url.c_str()));
          xmlTextWriterWriteAttribute(w, x("enable"), x("true"));
          // FullEndElement writes an explicit end tag instead of "/>".
          xmlTextWriterFullEndElement(w);
        }
        xmlTextWriterFullEndElement(w);
      } else {
        ++depth;
      }
      continue;
    }
    if (type == XML_READER_TYPE_END_ELEMENT) {
      if (skipDepth) {
        if (depth == *skipDepth) skipDepth.reset();
        else --depth;
        continue;
      }
      // The new entry goes last, just before the root closes; with an empty url nothing is added,
      // which is how Uninstall only removes.
      if (std::string_view(str(xmlTextReaderConstLocalName(r))) == "jsplugins" && rootSeen && !url.empty()) {
        xmlTextWriterStartElement(w, x("jspluginonline"));
        xmlTextWriterWriteAttribute(w, x("name"), x(name.c_str()));
        xmlTextWriterWriteAttribute(w, x("type"), x("wps"));
        xmlTextWriterWriteAttribute(w, x("url"), x(url.c_str()));
        xmlTextWriterWriteAttribute(w, x("enable"), x("true"));
        xmlTextWriterFullEndElement(w);
      }
      xmlTextWriterFullEndElement(w);
      --depth;
      continue;
    }
    // Text, comments and other nodes inside a dropped entry are dropped with it.
    if (skipDepth) continue;
    startDocument();
    switch (type) {
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        // The reader gives unescaped values; WriteString escapes them again for output.
        xmlTextWriterWriteString(w, xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_CDATA:
        xmlTextWriterWriteCDATA(w, xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_COMMENT:
        xmlTextWriterWriteComment(w, xmlTextReaderConstValue(r));
        break;
      case XML_READER_TYPE_PROCESSING_INSTRUCTION:
        xmlTextWriterWritePI(w, xmlTextReaderConstName(r), xmlTextReaderConstValue(r));
        break;
      default:
        break;  // doctype and entity nodes: nothing of ours depends on them
    }
  }
  // xmlTextReaderRead returns 0 at a clean end and -1 on a parse error.
  if (status != 0) return runtime::fail(parseError("malformed document"));
  // A document without the root is refused, so an install is never silently lost.
  if (!rootSeen) return runtime::fail(runtime::Error("wps: publish.xml 缺少 <jsplugins> 根元素"));
  xmlTextWriterEndDocument(w);
  // The writer must be freed first so its output reaches the buffer before the buffer is copied.
  writer.reset();  // flushes into the buffer
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
}

runtime::Result<void> Install(const std::string& jsaddonsDir, const std::string& name, const std::string& url) {
  // Install needs a non-empty name and an http or https url ending in "/"; a rejected url is shown
  // through display_url in quotes.
  if (name.empty()) return runtime::fail("wps: 加载项名为空");
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return runtime::fail("wps: url 须为 http(s) 地址: " + quoteText(runtime::display_url(url)));
  if (!url.ends_with("/")) return runtime::fail("wps: url 须以 / 结尾指向加载项目录: " + quoteText(runtime::display_url(url)));
  return writeEntry(jsaddonsDir, name, url);
}

runtime::Result<void> Uninstall(const std::string& jsaddonsDir, const std::string& name) {
  if (name.empty()) return runtime::fail("wps: 加载项名为空");
  // An empty url makes merge remove the entries without adding one.
  return writeEntry(jsaddonsDir, name, "");
}

runtime::Result<std::pair<std::string, bool>> Query(const std::string& jsaddonsDir, const std::string& name) {
  if (name.empty()) return runtime::fail("wps: 加载项名为空");
  auto current = readPublish(jsaddonsDir);
  if (!current) return runtime::fail(current.error());
  // An absent file gives an empty url and false.
  if (!*current) return std::pair<std::string, bool>{"", false};
  Reader reader = openReader(**current);
  if (!reader) return runtime::fail(parseError("cannot open reader"));
  int status;
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    // The first match decides; an entry without a url attribute gives "" with true.
    if (xmlTextReaderNodeType(reader.get()) == XML_READER_TYPE_ELEMENT && isOwnEntry(reader.get(), name))
      return std::pair<std::string, bool>{attribute(reader.get(), "url").value_or(""), true};
  }
  if (status != 0) return runtime::fail(parseError("malformed document"));
  return std::pair<std::string, bool>{"", false};
}

}  // namespace quillary::wps
