// The PPT reader end to end over record streams built in the test: the persist path, the raw
// path, notes, master styles, limits and encryption.

#include <gtest/gtest.h>

#include "formats/backends.h"
#include "formats/ppt/test_records.h"
#include "ole/ole_builder.h"
#include "render/markdown/render.h"

namespace ondrel::formats::ppt {
namespace {

using namespace testing;

// The three streams read() packs into an OLE file; an empty current_user or pictures leaves that
// stream out, which is how the tests push the reader off the edit chain.
struct Deck {
  std::string stream;
  std::string current_user;
  std::string pictures;
};

// Run counts cover the text plus the paragraph end the file does not store, as writers do.

// A one-slide presentation with a master, a drawing text box and a notes page, reachable
// through the edit chain.
Deck persisted_deck(const std::string& extra_slide_content = "") {
  // Two master text styles. Instance 0 has one level whose character exception sets mask bit 0
  // with fontStyle 1, which is bold. Instance 1 has two levels whose paragraph exceptions set mask
  // bit 0 with bulletFlags 1, which turns the bullet on.
  std::string master = container(0x03F8, atom(0x0FA3, u16le(1) + u32le(0) + u32le(1) + u16le(1), 0) +
                                             atom(0x0FA3, u16le(2) + u32le(1) + u16le(1) + u32le(0) + u32le(1) + u16le(1) + u32le(0), 1));
  // The slide atom's fourth word, 0x80000000, is the master id master_of_slide looks up. The
  // drawing container holds text type 4, and extra_slide_content lands after it inside the slide.
  std::string slide = container(0x03EE, atom(0x03EF, u32le(0) + u32le(0) + u32le(0) + u32le(0x80000000) + u32le(0) + u32le(0)) +
                                            container(0x040C, text_header(4) + chars(u"Box text")) + extra_slide_content);
  // The notes atom's first word, 256, is the slide id walk_persisted_slide gives this notes group;
  // text type 2 renders as a quote.
  std::string notes = container(0x03F0, atom(0x03F1, u32le(256) + u32le(0)) + text_header(2) + chars(u"Say this"));
  // The slide entry has persist id 2 and slide id 256. The runs 4, 4 and 6 cover "one", "two" and
  // "plain" each with its end mark, 6 being 5 letters plus the unstored end; the last run's bullet
  // 0 turns off the bullet the master gives.
  std::string slide_list = atom(0x03F3, u32le(2) + u32le(0) + u32le(0) + u32le(256) + u32le(0)) + text_header(0) +
                           chars(u"Title\rSecond") + text_header(1) + chars(u"one\rtwo\rplain") +
                           style_runs({{4, 0, 1}, {4, 0, 1}, {6, 0, 0}}, {});
  // Three slide lists by instance: 0 for slides, 1 for masters (persist id 4, slide id 0x80000000)
  // and 2 for notes (persist id 3, slide id 256). The raw walk skips every instance but 0.
  std::string document = container(0x03E8, container(0x0FF0, slide_list, 0) +
                                               container(0x0FF0, atom(0x03F3, u32le(4) + u32le(0) + u32le(0) + u32le(0x80000000) + u32le(0)), 1) +
                                               container(0x0FF0, atom(0x03F3, u32le(3) + u32le(0) + u32le(0) + u32le(0x100) + u32le(0)), 2));
  // The containers are laid out after the document so that their offsets can go into the persist
  // directory; the document stays at offset 0, where persist id 1 points.
  std::string stream = document;
  std::uint32_t slide_at = static_cast<std::uint32_t>(stream.size());
  stream += slide;
  std::uint32_t notes_at = static_cast<std::uint32_t>(stream.size());
  stream += notes;
  std::uint32_t master_at = static_cast<std::uint32_t>(stream.size());
  stream += master;
  std::uint32_t directory_at = static_cast<std::uint32_t>(stream.size());
  // One entry packs start id 1 with count 4 in its high 12 bits, so ids 1 to 4 map to offsets 0,
  // slide_at, notes_at and master_at.
  stream += atom(0x1772, u32le(1 | (4u << 20)) + u32le(0) + u32le(slide_at) + u32le(notes_at) + u32le(master_at));
  std::uint32_t edit_at = static_cast<std::uint32_t>(stream.size());
  // An edit atom with no earlier edit, its persist directory at directory_at and document persist
  // id 1.
  stream += atom(0x0FF5, u32le(0) + u32le(0) + u32le(0) + u32le(directory_at) + u32le(1) + u32le(5) + u32le(0));
  // The second word is the header token; EncryptionIsRefused swaps in another value, which the
  // reader refuses as encrypted. The third word points at the edit atom.
  std::string current_user = atom(0x0FF6, u32le(20) + u32le(0xE391C05F) + u32le(edit_at) + u32le(0) + u32le(0));
  return {stream, current_user, ""};
}

Result<model::Document> read(const Deck& deck) {
  std::vector<std::pair<std::string, std::string>> streams{{"PowerPoint Document", deck.stream}};
  if (!deck.current_user.empty()) streams.emplace_back("Current User", deck.current_user);
  if (!deck.pictures.empty()) streams.emplace_back("Pictures", deck.pictures);
  auto bytes = testsupport::build_ole(streams);
  return read_ppt(bytes);
}

// A failed read is reported but yields an empty string, so the calling test goes on and fails on
// its own comparison.
std::string markdown(const Deck& deck) {
  auto document = read(deck);
  EXPECT_TRUE(document) << document.error().message();
  return document ? render::markdown::render_markdown(*document) : "";
}

TEST(PptReader, PersistPathGivesSlideTextThenItsNotes) {
  // Titles lose the master's bold; body bullets come from the paragraph runs.
  EXPECT_EQ(markdown(persisted_deck()), "## Title\n\n## Second\n\n- one\n- two\n\nplain\n\nBox text\n\n> Say this\n");
}

// Without Current User, the output still matches because the slide follows the document, its notes
// follow the slide, and the master container is skipped.
TEST(PptReader, RawOrderWhenTheEditChainIsMissing) {
  Deck deck = persisted_deck();
  deck.current_user.clear();
  EXPECT_EQ(markdown(deck), "## Title\n\n## Second\n\n- one\n- two\n\nplain\n\nBox text\n\n> Say this\n");
}

TEST(PptReader, MasterBodyStyleGivesBulletsToUnsetParagraphs) {
  // Text type 1 with no style atom, so only the master's body style can give it a bullet.
  Deck deck = persisted_deck(text_header(1) + chars(u"inherited"));
  EXPECT_NE(markdown(deck).find("- inherited"), std::string::npos);
  deck.current_user.clear();  // raw mode reads no masters
  std::string raw = markdown(deck);
  EXPECT_NE(raw.find("\ninherited\n"), std::string::npos) << raw;
}

TEST(PptReader, CharacterRunsStyleWordsAndVerticalTabsBreakLines) {
  // Raw order over a bare slide list. 14 characters plus the end make the paragraph run 15, and
  // the character runs split it into 4 bold and 11 plain. The vertical tab renders as a backslash
  // line break.
  Deck deck{container(0x0FF0, text_header(4) + chars(u"Bold word\vnext") + style_runs({{15, 0, -1}}, {{4, 1, -1}, {11, 0, -1}})),
            "", ""};
  EXPECT_EQ(markdown(deck), "**Bold** word\\\nnext\n");
}

TEST(PptReader, EncryptionIsRefused) {
  Deck token = persisted_deck();
  token.current_user = atom(0x0FF6, u32le(20) + u32le(0xF3D1C4DF) + u32le(0) + u32le(0) + u32le(0));
  auto result = read(token);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<Encrypted>());

  // A CryptSession container among the slide's children also fails the read, even with a valid
  // edit chain.
  Deck crypt = persisted_deck(container(0x2F14, atom(0x1, "x")));
  auto crypted = read(crypt);
  ASSERT_FALSE(crypted);
  EXPECT_TRUE(crypted.error().is<Encrypted>());
}

TEST(PptReader, NestingLimit) {
  // The boundary: 63 nested containers read, and 64 fail with the depth limit's message.
  auto nested = [](int depth) {
    std::string inner = text_header(4) + chars(u"deep");
    for (int i = 0; i < depth; ++i) inner = container(0x1000, inner);
    return Deck{inner, "", ""};
  };
  EXPECT_EQ(markdown(nested(63)), "deep\n");
  auto result = read(nested(64));
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<ResourceLimit>());
  EXPECT_NE(result.error().message().find("record nesting exceeds 64"), std::string::npos);
}

TEST(PptReader, NotesNestedInNotesCountTowardsTheSameDepth) {
  // Raw order walks a notes page in a walk of its own; the depth it starts at is carried in.
  std::string inner = text_header(2) + chars(u"n");
  // 200 nested notes pages, far past the limit. Each one starts a walk one level deeper, so the
  // carried depth stops them at the limit instead of after 200 recursions.
  for (int i = 0; i < 200; ++i) inner = container(0x03F0, inner);
  auto result = read(Deck{inner, "", ""});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<ResourceLimit>());
}

TEST(PptReader, PicturesBecomeAssetsNamedByRecordNumber) {
  // The reader drops the 17 bytes ahead of the PNG data. The two DIB records before it make no
  // asset here, yet they still count towards the number in the name.
  std::string png = atom(0xF01E, std::string(17, 'u') + "PNGDATA", 0x6E0);
  std::string dib = atom(0xF01F, std::string(20, 'd'), 0x7A8);
  Deck deck = persisted_deck();
  deck.pictures = dib + dib + png;
  auto document = read(deck);
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_EQ(document->assets.size(), 1u);
  EXPECT_EQ(document->assets[0].origin_part, "pictures/3.png");
  EXPECT_EQ(document->assets[0].media_type, "image/png");
  EXPECT_EQ(std::string(document->assets[0].data.begin(), document->assets[0].data.end()), "PNGDATA");
}

// A file saved by PowerPoint 95: the same stream names, records this reader does not know,
// and a "Current User" stream that is a byte count and the user's data rather than an atom.
std::vector<std::pair<std::string, std::string>> powerpoint95_streams() {
  return {{"PowerPoint Document", atom(0x0BB8, std::string(40, 'x'))}, {"Current User", u32le(6) + "editor"}};
}

TEST(PptReader, OlderVersionsAreNamedOrTheirPowerPoint97CopyRead) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> streams;
    const char* unsupported;  // the version named, or null when the text is read
  };
  const Deck deck = persisted_deck();
  auto dual = powerpoint95_streams();
  dual.emplace_back("PP97_DUALSTORAGE/PowerPoint Document", deck.stream);
  dual.emplace_back("PP97_DUALSTORAGE/Current User", deck.current_user);
  // The PowerPoint 97 copy under PP97_DUALSTORAGE is read in place of the older streams.
  // Lower-case stream names are found as well.
  const Case cases[] = {
      {"PowerPoint 95", powerpoint95_streams(), "PowerPoint 95"},
      {"PowerPoint 95 with a PowerPoint 97 copy", dual, nullptr},
      {"PowerPoint 4.0", {{"PP40", std::string(64, 'x')}, {"Current User", u32le(6) + "editor"}}, "PowerPoint 4.0"},
      {"names in lower case", {{"powerpoint document", deck.stream}, {"current user", deck.current_user}}, nullptr},
      // A PowerPoint 97 file whose "Current User" is damaged still gives its text.
      {"damaged current user", {{"PowerPoint Document", deck.stream}, {"Current User", "junk"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto document = read_ppt(testsupport::build_ole(c.streams));
    if (c.unsupported) {
      ASSERT_FALSE(document) << c.what;
      ASSERT_TRUE(document.error().is<Unsupported>()) << c.what << ": " << document.error().message();
      EXPECT_NE(document.error().message().find(c.unsupported), std::string::npos) << document.error().message();
      continue;
    }
    ASSERT_TRUE(document) << c.what << ": " << document.error().message();
    EXPECT_TRUE(render::markdown::render_markdown(*document).starts_with("## Title\n")) << c.what;
  }

  // An OLE file holding EncryptionInfo and EncryptedPackage streams is refused as encrypted.
  auto encrypted = read_ppt(testsupport::build_ole({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}}));
  ASSERT_FALSE(encrypted);
  EXPECT_TRUE(encrypted.error().is<Encrypted>());
}

TEST(PptReader, NotAnOleFile) {
  // 600 bytes of one letter are not an OLE file and give Malformed rather than an empty document.
  std::vector<std::uint8_t> junk(600, 'x');
  auto result = read_ppt(junk);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<Malformed>());
}

}  // namespace
}  // namespace ondrel::formats::ppt
