#pragma once
// Data packets on the wire: the delta packet the module writes for a dataset's pending
// changes, the packing that wraps it (zlib, then Base64), the unpacking of query results,
// and the Base64 codec and XML escaping they use.
//
// Packets are GBK bytes declared "gb2312". The writer works in UTF-8 and converts once at the
// end; a character GBK lacks becomes a numeric character reference, never "?". Byte values
// (Bytes, VarBytes) skip the conversion: they are written as their own bytes, escaped, and a
// value that is not GBK text (or holds a NUL or a control byte) is refused with a
// PacketError naming the field, never altered.
//
// Value texts in delta rows (full stop as decimal separator, whatever the locale):
//   integers in decimal; boolean "True"/"False"; floating point and currency the shortest text
//   that reads back to the same double; decimals BcdToText; date "yyyy-mm-dd"; time
//   "hh:mm:ss"; date-time "yyyy-mm-ddThh:mm:ss" (no fraction).

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dataset/dataset.h"

namespace korvane {

// A Base64 failure ("Base64编码失败！", "Base64解码失败！"), or a byte value the packet cannot
// carry unchanged.
class PacketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- Delta packets. These need the dataset's implementation (library platform_dataset).

// The packed delta packet of `ds`, or "" when it is closed or has no pending change after
// posting a row being edited or inserted (the one way this call changes `ds`).
std::string GetDeltaPacket(dataset::Dataset& ds);

// Writes the delta packet of `ds` (modified rows first, each as an old/new pair in row order,
// then deleted and inserted rows in change-log order) and packs it. `ds` must be open and in
// browse state; its cursor is not moved.
std::string BuildDeltaPacket(dataset::Dataset& ds);

// Frees the calling thread's scratch buffers of the delta writer, which otherwise keep the
// capacity of the largest delta written (FreeServerUtil calls it, so none outlives MenuSetup).
void ReleaseDeltaBuffers();

// Appends (UTF-8) "<METADATA><FIELDS>" one FIELD per field "</FIELDS><PARAMS
// DATASET_DELTA=\"1\"/></METADATA>". The field name and type fragment are written raw.
void WriteMetaData(const dataset::Dataset& ds, std::string& out);

// Appends (UTF-8) one ROW element for the current row of `ds` with RowState `rowState`
// (1 old values of a modified row, 8 its new values, 2 deleted, 4 inserted). Byte values are
// appended as their bytes (see above).
void WriteRow(dataset::Dataset& ds, int rowState, std::string& out);

// --- Codecs, usable without a dataset.

// Base64 of the zlib compression of `bytes`.
std::string PackPacket(std::string_view bytes);
// Frees the calling thread's scratch buffers of PackPacket and UnpackResponse, which otherwise
// keep the capacity of the largest packet (FreeServerUtil calls it).
void ReleasePacketBuffers();
// A text starting with '<' is returned as it is; anything else (the empty text too) is
// Base64-decoded and inflated. Throws PacketError or ZlibError (see DecompressBuf).
std::string UnpackResponse(std::string_view text);
// Same, into `out` (replaced; its capacity is reused).
void UnpackResponse(std::string_view text, std::string& out);

// Standard alphabet, '=' padding, no line breaks.
std::string Base64Encode(std::string_view bytes);
// Skips characters outside the alphabet and '='; reads groups of four, '=' in the third or
// fourth place ending the group. A final group of two or three characters decodes as if
// padded. Throws PacketError "Base64解码失败！" for a non-empty input that yields no bytes,
// '=' in the first two places of a group, or a final group of one character.
std::string Base64Decode(std::string_view text);

// Cuts `value` at its first NUL, then escapes & < > ' " CR LF (&amp; &lt; &gt; &apos; &quot;
// &#013; &#010;) and tab (&#009;, which a parser would otherwise read back as a space).
std::string XmlEscape(std::string_view value);
void AppendXmlEscaped(std::string& out, std::string_view value);

// "" for a null decimal (precision 0); "0" when all digits are zero; otherwise the integer
// part without leading zeros (at least "0"), then '.' and the fraction without trailing zeros
// when any remains, with a leading '-' for a negative value.
std::string BcdToText(const dataset::Bcd& value);

// Base64 of the field's whole content in the current row.
std::string BlobToBase64(const dataset::Field& field);

}  // namespace korvane
