#pragma once
// Objects kept in an object stream whose data a wrong byte damaged partway: the reader loses
// every one of them, readers keep those stored before the damage. The table of the stream's
// objects comes first in its data, so each object whose text decoded whole and parses on its
// own is read, and written out plain in a copy of the file.

#include <qpdf/QPDF.hh>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pagewright::loader {

// The object streams the parsed table keeps objects in whose headers stand in `damaged` (those
// whose filters failed in the check before parsing, which may have read a wrong /Length where
// the reader does not), by number. None in an encrypted file: its objects written out plain
// would have their strings decrypted a second time.
std::vector<int> damaged_object_streams(QPDF& parsed, std::string_view bytes, const std::set<size_t>& damaged);

// The bytes with an update that writes out the objects of `streams` read before their damage,
// each where the parsed table still looks for it in that stream, and marks the others free:
// the reader would decode the stream again for each of them, up to its damage. None when the
// reader decodes every one of them whole after all.
std::optional<std::string> with_objects_read_before_damage(std::string_view bytes, QPDF& parsed,
                                                           const std::vector<int>& streams);

}  // namespace pagewright::loader
