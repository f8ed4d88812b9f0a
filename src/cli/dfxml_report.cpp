/*
 * Turns the outcome of a scan into a DFXML report. FileObjectsOfScan reduces the scan summary to
 * one FileObject per entry, then one per file recovered through the file system, with ByteRunsOf
 * laying out fragments as runs. DfxmlDocument passes these and the run's details through an
 * XmlWriter that builds the text in memory. WriteDfxmlFile then puts that text on disk. An empty
 * document string is how a failure to build the XML travels from DfxmlDocument to WriteDfxmlFile.
 */
#include "cli/dfxml_report.h"

#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "carve/output/replacing_file.h"
#include "cli/error_words.h"
#include "core/constants.h"

namespace rozodo::cli {

std::string UtcText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps the time of day non-negative for moments before
  // 1970 too: one second before the epoch gives 1969-12-31T23:59:59Z.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<seconds>(when - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()),
                static_cast<long>(clock.seconds().count()));
  return text;
}

namespace {

// The element names and layout follow what the carvers and file system walkers that write
// DFXML put out, so their readers take this report as it is.
constexpr const char* kNamespace =
    "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr const char* kReportType = "Carve Report";
// Written both as the root's xmloutputversion and as the creator's version, so the two agree.
constexpr const char* kOutputVersion = "1.0";

// Text as XML 1.0 can carry it: valid UTF-8 without the control characters XML forbids. Paths
// and arguments are bytes on Linux and may be neither; what cannot be carried becomes U+FFFD.
std::string XmlText(const std::string& text) {
  // U+FFFD in UTF-8.
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;  // 0: a byte no character starts with
    if (lead < 0x80) {
      // A zero byte counts as forbidden here, so the result holds none and can be handed to
      // libxml2 as a C string without being cut short.
      length = lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    } else if (lead >= 0xC2 && lead <= 0xF4) {
      // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so the
      // range above leaves them at length 0.
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    }
    // Near the end of the text substr gives fewer bytes than asked for, which is how a cut
    // sequence shows.
    const std::string piece = text.substr(i, length);
    // libxml2 checks the continuation bytes of the sequence.
    if (length == 0 || piece.size() != length ||
        (length > 1 && xmlCheckUTF8(reinterpret_cast<const xmlChar*>(piece.c_str())) == 0)) {
      out += kReplacement;
      // Only the lead byte is given up, so a good character right after a broken sequence
      // survives: E4 B8 41 becomes U+FFFD, U+FFFD, "A", because B8 alone starts no character.
      ++i;
      continue;
    }
    out += piece;
    i += length;
  }
  return out;
}

// An argument as a POSIX shell would need it to be typed again.
std::string ShellWord(const std::string& word) {
  // An empty word is not plain: it has to come out as '' or it would vanish from the command line.
  // The cast keeps isalnum within its defined range for bytes from 0x80 up.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("-_./:=+,@%").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string CommandLineText(const std::vector<std::string>& words) {
  std::string text;
  // Testing for empty text is enough to place the spaces, since ShellWord never returns an empty
  // string.
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + ShellWord(word);
  return text;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// libxml2's text writer into memory; every call after a failure is skipped, and the first
// failure is remembered.
class XmlWriter {
 public:
  XmlWriter() : buffer_(xmlBufferCreate()) {
    if (buffer_) writer_ = xmlNewTextWriterMemory(buffer_, 0);
    // With no buffer or no writer, the libxml2 calls below get a null writer, which they answer
    // with -1, so construction ends with ok_ false instead of crashing.
    ok_ = writer_ != nullptr;
    Check(xmlTextWriterSetIndent(writer_, 1));
    Check(xmlTextWriterSetIndentString(writer_, X("  ")));
    Check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
  }
  // The writer goes first, because freeing it flushes into the buffer.
  ~XmlWriter() {
    if (writer_) xmlFreeTextWriter(writer_);
    if (buffer_) xmlBufferFree(buffer_);
  }
  // The object owns two raw libxml2 handles; a copy would free them twice.
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;

  void Start(const char* name) { Check(xmlTextWriterStartElement(writer_, X(name))); }
  // Has to come straight after Start, before any text or child element, while the start tag is
  // still open.
  void Attribute(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(writer_, X(name), X(XmlText(value).c_str())));
  }
  void Text(const std::string& text) {
    Check(xmlTextWriterWriteString(writer_, X(XmlText(text).c_str())));
  }
  void End() { Check(xmlTextWriterEndElement(writer_)); }
  void Element(const char* name, const std::string& text) {
    Check(xmlTextWriterWriteElement(writer_, X(name), X(XmlText(text).c_str())));
  }
  void Element(const char* name, std::uint64_t value) { Element(name, std::to_string(value)); }

  // The document, or nothing when the writer failed (only when memory ran out).
  std::optional<std::string> Finish() {
    Check(xmlTextWriterEndDocument(writer_));
    if (!ok_) return std::nullopt;
    xmlFreeTextWriter(writer_);  // flushes into the buffer
    // Keeps the destructor from freeing the writer again. Nothing more can be written after this,
    // so Finish is called once, last.
    writer_ = nullptr;
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                       static_cast<std::size_t>(xmlBufferLength(buffer_)));
  }

 private:
  // After construction ok_ only ever goes from true to false, so callers can ignore single results
  // and the test in Finish covers the whole document.
  void Check(int result) {
    if (result < 0) ok_ = false;
  }

  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
  bool ok_ = false;
};

void WriteCreator(XmlWriter& xml, const DfxmlRun& run) {
  xml.Start("creator");
  xml.Attribute("version", kOutputVersion);
  xml.Element("program", "rozodo-cli");
  xml.Element("version", ProgramVersion());
  xml.Start("build_environment");
  xml.Element("compiler", run.compiler);
  for (const LibraryVersion& library : run.libraries) {
    // An empty version means the build does not have that library.
    if (library.version.empty()) continue;
    xml.Start("library");
    xml.Attribute("name", library.name);
    xml.Attribute("version", library.version);
    xml.End();
  }
  xml.End();
  xml.Start("execution_environment");
  const ExecutionEnvironment& env = run.environment;
  xml.Element("os_sysname", env.sysname);
  xml.Element("os_release", env.release);
  xml.Element("os_version", env.version);
  xml.Element("host", env.host);
  xml.Element("arch", env.arch);
  xml.Element("command_line", CommandLineText(run.commandLine));
  xml.Element("uid", env.uid);
  xml.Element("start_time", UtcText(run.startTime));
  xml.End();
  xml.End();
}

void WriteFileObject(XmlWriter& xml, const FileObject& file) {
  xml.Start("fileobject");
  xml.Element("filename", file.filename);
  xml.Element("filesize", file.filesize);
  xml.Start("byte_runs");
  for (const ByteRun& run : file.byteRuns) {
    xml.Start("byte_run");
    xml.Attribute("offset", std::to_string(run.fileOffset));
    xml.Attribute("img_offset", std::to_string(run.imageOffset));
    xml.Attribute("len", std::to_string(run.length));
    xml.End();
  }
  xml.End();
  for (const auto& [type, digest] :
       {std::pair{"md5", &file.md5}, std::pair{"sha256", &file.sha256}}) {
    // A file without digests, such as one that was not saved, gets no hashdigest element rather
    // than an empty one.
    if (digest->empty()) continue;
    xml.Start("hashdigest");
    xml.Attribute("type", type);
    xml.Text(*digest);
    xml.End();
  }
  xml.End();
}

}  // namespace

std::vector<FileObject> FileObjectsOfScan(const ScanSummary& summary) {
  std::vector<FileObject> files;
  // One slot per reported file, entries first and recovered files after them: with 3 entries and 2
  // recovered files, slot 4 belongs to the second recovered file. The pointers refer into
  // summary.saved.
  std::vector<const SavedOutput*> savedOf(
      summary.entries.size() + (summary.fs ? summary.fs->recovered.size() : 0), nullptr);
  if (summary.saved) {
    for (const SavedOutput& saved : *summary.saved) {
      const auto entry = static_cast<std::size_t>(saved.file.entry);
      // A negative entry number has become a huge index by now, so the bounds test drops it as
      // well. If two outputs name the same entry, the later one counts.
      if (saved.file.saved() && entry < savedOf.size()) savedOf[entry] = &saved;
    }
  }
  for (std::size_t i = 0; i < summary.entries.size(); ++i) {
    const carve::ResultEntry& entry = summary.entries[i];
    FileObject file;
    file.filename = entry.DisplayName;
    // An entry that is a file of the volume's file system is named as file-system walkers name
    // their file objects: its path from the root, without the leading slash.
    if (const fs::FsFile* original =
            summary.fs ? summary.fs->OriginalFile(i, entry.StartSector) : nullptr) {
      // "/docs/a.zip" becomes "docs/a.zip"; a path of slashes alone keeps the display name.
      const std::size_t from = original->path.find_first_not_of('/');
      if (from != std::string::npos) file.filename = original->path.substr(from);
    }
    const carve::DeepSummary* deep =
        i < summary.deepEntries.size() && summary.deepEntries[i] ? summary.deepEntries[i] : nullptr;
    if (deep) {
      // The saved file's bytes as they lie on the image, fragment after fragment; a rebuilt
      // central directory after them lies nowhere on it.
      file.filesize = deep->archiveBytes;
      file.byteRuns = ByteRunsOf(deep->fragments);
    } else {
      // Widened before multiplying, so that the byte count is computed in 64 bits.
      const auto bytes = static_cast<std::uint64_t>(entry.SectorCount) * core::kSectorBytes;
      file.filesize = bytes;
      file.byteRuns.push_back(
          {0, static_cast<std::uint64_t>(entry.StartSector) * core::kSectorBytes, bytes});
    }
    if (savedOf[i] != nullptr) {
      file.md5 = savedOf[i]->md5;
      file.sha256 = savedOf[i]->sha256;
    }
    files.push_back(std::move(file));
  }
  if (summary.fs) {
    // Brought back through the file system's records: the file's own path and runs.
    for (std::size_t k = 0; k < summary.fs->recovered.size(); ++k) {
      const FsRecovered& recovered = summary.fs->recovered[k];
      FileObject file;
      const std::size_t from = recovered.file.path.find_first_not_of('/');
      file.filename =
          from == std::string::npos ? recovered.displayName : recovered.file.path.substr(from);
      file.filesize = recovered.file.size;
      file.byteRuns = ByteRunsOf(FileByteRanges(recovered.file));
      const std::size_t index = summary.entries.size() + k;
      if (index < savedOf.size() && savedOf[index] != nullptr) {
        file.md5 = savedOf[index]->md5;
        file.sha256 = savedOf[index]->sha256;
      }
      files.push_back(std::move(file));
    }
  }
  return files;
}

// Fragments must come in file order, as each run's file offset is the sum of the lengths before
// it: 500 bytes at 1000 and then 200 at 4000 give runs (0, 1000, 500) and (500, 4000, 200).
std::vector<ByteRun> ByteRunsOf(const std::vector<carve::ByteRange>& fragments) {
  std::vector<ByteRun> runs;
  std::uint64_t inFile = 0;
  for (const carve::ByteRange& fragment : fragments) {
    runs.push_back({inFile, fragment.begin, fragment.size()});
    inFile += fragment.size();
  }
  return runs;
}

std::string DfxmlDocument(const DfxmlRun& run, const std::vector<FileObject>& files) {
  XmlWriter xml;
  xml.Start("dfxml");
  xml.Attribute("xmloutputversion", kOutputVersion);
  xml.Start("metadata");
  // The namespace declarations come before dc:type, whose prefix needs the one for dc.
  xml.Attribute("xmlns", kNamespace);
  xml.Attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  xml.Attribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
  xml.Element("dc:type", kReportType);
  xml.End();
  WriteCreator(xml, run);
  xml.Start("source");
  xml.Element("image_filename", run.imageFilename);
  xml.Element("sectorsize", static_cast<std::uint64_t>(core::kSectorBytes));
  xml.Element("image_size", run.imageSize);
  xml.End();
  for (const FileObject& file : files) WriteFileObject(xml, file);
  xml.End();
  // A finished document holds at least the XML declaration, so an empty string can only mean
  // failure.
  return xml.Finish().value_or(std::string());
}

std::optional<std::string> WriteDfxmlFile(const std::string& path, const std::string& document) {
  carve::ReplacingFile file(path);
  // The order matters: an empty document is caught before the file is opened, and Commit is
  // reached only once everything has been written. Returns nothing on success, otherwise the
  // message for the user.
  if (document.empty() || !file.Open() || !file.Write(core::AsBytes(document)) || !file.Commit()) {
    if (document.empty()) return "the report could not be put together (out of memory)";
    return SaveProblemText(file.problem());
  }
  return std::nullopt;
}

}  // namespace rozodo::cli
