// The check that an archive holds a file: every archive the writer makes
// holds its file (every method and block layout of the stream), and no
// other file, state, name or damaged archive passes for it.
#include "platform/archive/lzh_check.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/archive/lzh.h"
#include "support/temp_dir.h"

namespace zq::archive {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) { return test::read_file(p.string()); }
void write_bytes(const fs::path& p, const std::string& data) { test::write_file(p.string(), data); }

// `size` bytes from an alphabet of `letters` letters: few letters pack into
// many short matches and literals (many blocks of codes), 256 into nothing
// smaller (a stored member).
std::string drawn(std::size_t size, unsigned letters, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>('A' + rng() % letters);
  return data;
}

// Records of a table, like the pages of a database: long repeats at every
// distance, with a counter that breaks them.
std::string records(std::size_t size) {
  std::string data;
  for (std::uint32_t i = 0; data.size() < size; ++i) {
    data += "REC" + std::to_string(i) + "|T154|標準|";
    data.append(40 - (i % 7), '\0');
  }
  data.resize(size);
  return data;
}

// An OpenFile over a string, whose reads fail from `fail_at` on.
class BytesFile : public env::OpenFile {
 public:
  BytesFile(std::string path, std::string bytes, std::uint64_t fail_at = UINT64_MAX)
      : path_(std::move(path)), bytes_(std::move(bytes)), fail_at_(fail_at) {}
  const std::string& path() const override { return path_; }
  env::Status size(std::uint64_t* bytes) override {
    *bytes = bytes_.size();
    return env::Status();
  }
  env::Status read_at(std::uint64_t offset, void* buffer, std::size_t bytes) override {
    if (offset + bytes > fail_at_) return env::Status::from_errno(EIO, path_);
    bytes_.copy(static_cast<char*>(buffer), bytes, offset);
    return env::Status();
  }

 private:
  std::string path_;
  std::string bytes_;
  std::uint64_t fail_at_;
};

class LzhCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.file("zq設計書.mdb");
    archive_ = dir_.file("backup.lzh");
  }

  // Archives `data` as the file; the archive's bytes.
  std::string archive_of(const std::string& data) {
    write_bytes(file_, data);
    EXPECT_EQ(add_to_archive(archive_, file_), lzh_result::kOk);
    return read_bytes(archive_);
  }

  bool holds() {
    bool h = true;
    const env::Status s = archive_holds(archive_, file_, &h);
    EXPECT_TRUE(s.ok()) << s.message();
    return h;
  }

  test::TempDir dir_;
  std::string file_;
  std::string archive_;
};

TEST_F(LzhCheck, EveryArchiveTheWriterMakesHoldsItsFile) {
  struct Case {
    const char* name;
    std::string data;
    const char* method;
  } cases[] = {
      {"empty", "", "-lh0-"},
      {"one byte", "a", "-lh0-"},
      {"one letter over and over", std::string(200000, 'x'), "-lh5-"},
      {"records", records(300000), "-lh5-"},
      // More codes than one block takes.
      {"two letters", drawn(1 << 20, 2), "-lh5-"},
      {"many blocks of few letters", drawn(3 << 20, 5), "-lh5-"},
      {"every byte", drawn(100000, 256), "-lh0-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = archive_of(c.data);
    EXPECT_EQ(archive.substr(2, 5), c.method);
    EXPECT_TRUE(holds());
    // Through a handle held elsewhere, as a database its connection holds.
    BytesFile held(file_, c.data);
    bool h = false;
    EXPECT_TRUE(archive_holds(archive_, held, &h).ok());
    EXPECT_TRUE(h);
  }
}

// Another file, another state of the file, or an archive that is not
// whole: the archive does not hold the file.
TEST_F(LzhCheck, NothingElsePassesForTheFile) {
  const std::string data = records(100000);
  struct Case {
    const char* name;
    std::function<void(const std::string& archive, const std::string& file)> change;
  } cases[] = {
      {"a byte of the file changed", [](const std::string&, const std::string& f) {
         std::string d = read_bytes(f);
         d[d.size() / 2] ^= 1;
         write_bytes(f, d);
       }},
      {"the file longer", [](const std::string&, const std::string& f) { write_bytes(f, read_bytes(f) + "x"); }},
      {"the file shorter", [](const std::string&, const std::string& f) {
         fs::resize_file(f, fs::file_size(f) - 1);
       }},
      // The same bytes under another name.
      {"another name", [](const std::string& a, const std::string& f) {
         const fs::path other = fs::path(f).parent_path() / "other.mdb";
         fs::copy_file(f, other);
         EXPECT_EQ(add_to_archive(a, other.string()), lzh_result::kOk);
       }},
      {"cut off before its end", [](const std::string& a, const std::string&) {
         fs::resize_file(a, fs::file_size(a) - 1);
       }},
      {"cut off in its data", [](const std::string& a, const std::string&) {
         fs::resize_file(a, fs::file_size(a) / 2);
       }},
      {"cut off in its header", [](const std::string& a, const std::string&) { fs::resize_file(a, 10); }},
      {"more after its end", [](const std::string& a, const std::string&) { write_bytes(a, read_bytes(a) + "!"); }},
      {"its header's CRC broken", [](const std::string& a, const std::string&) {
         std::string d = read_bytes(a);
         d[27] ^= 1;  // the CRC of the common header
         write_bytes(a, d);
       }},
      {"the copy itself", [](const std::string& a, const std::string& f) {
         fs::remove(a);
         fs::copy_file(f, a);
       }},
      {"no archive", [](const std::string& a, const std::string&) { fs::remove(a); }},
      {"a folder", [](const std::string& a, const std::string&) {
         fs::remove(a);
         fs::create_directory(a);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(archive_);
    archive_of(data);
    ASSERT_TRUE(holds());
    c.change(archive_, file_);
    EXPECT_FALSE(holds());
  }
}

// Every byte of an archive flipped in turn, at its lowest and its highest
// bit: no such archive holds the file (also where a reader would unpack
// the file all the same: a block that claims more codes than it holds, the
// bits that fill the last byte), and the check reads none of them past its
// bounds (the sanitizers' builds would stop).
TEST_F(LzhCheck, NoDamagedArchivePassesForTheFile) {
  const std::string archive = archive_of(drawn(3000, 3) + records(3000));
  ASSERT_EQ(archive.substr(2, 5), "-lh5-");
  const std::size_t header = static_cast<unsigned char>(archive[0]) | static_cast<unsigned char>(archive[1]) << 8;
  int held = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    for (const unsigned char bit : {0x01, 0x80}) {
      std::string damaged = archive;
      damaged[i] = static_cast<char>(damaged[i] ^ bit);
      write_bytes(archive_, damaged);
      if (holds()) {
        ++held;
        ADD_FAILURE() << "byte " << i << " (the header's " << header << ") flipped by " << int{bit};
      }
    }
  }
  EXPECT_EQ(held, 0);
}

// A file that cannot be read is no file the archive holds: the check
// fails, naming it.
TEST_F(LzhCheck, AFileThatCannotBeReadFailsTheCheck) {
  const std::string data = records(200000);
  archive_of(data);
  BytesFile failing(file_, data, 100000);
  bool h = true;
  const env::Status s = archive_holds(archive_, failing, &h);
  EXPECT_FALSE(h);
  EXPECT_EQ(s.code(), EIO);
  EXPECT_NE(s.message().find(file_), std::string::npos) << s.message();
}

}  // namespace
}  // namespace zq::archive
