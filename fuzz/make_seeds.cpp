// Writes the seed corpora of the fuzz targets into <directory>/<target>/, from inputs built here
// (the ZIP by our ZipWriter, the cell part by our encoder). Run by hand after changing the seeds:
//     build/fuzz/fuzz/fuzz_make_seeds fuzz/seeds
// Each seed of a target with option bits starts with its option byte.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/CellStore.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzIO/Native/NativeCells.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace DiduzCore;

namespace {

// An open that failed leaves the stream in its failed state, so the one test after the write
// covers it too. The exit stops the whole run and leaves the seeds written so far in place.
void write(const fs::path& dir, const std::string& name, std::string_view bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

// Puts the option byte in front of binary content; text seeds build theirs into the string and
// call the overload above directly.
void write(const fs::path& dir, const std::string& name, char options, const Bytes& bytes) {
    std::string s(1, options);
    s.append(bytes.begin(), bytes.end());
    write(dir, name, s);
}

void textSeeds(const fs::path& root) {
    using namespace std::string_literals;
    using namespace std::string_view_literals;
    const fs::path csv = root / "csv";
    // The s suffix keeps a leading zero byte, where a plain C string would end at once. Joining
    // two literals also stops the hex escape from taking in the text: "\x01a" would be the single
    // byte 0x1A.
    write(csv, "plain.csv", "\x00"s + "name,amount,when\nAda,12.5,2024-01-02\n\"Lee, B\",\"3\"\"4\",7%\n");
    write(csv, "tab.tsv", "\x01"s + "a\tb\tc\n1\t-2\tTRUE\n0012\t#N/A\t12:30:00\n");
    write(csv, "comma-decimal.csv", "\x40"s + "x;y\r\n1,5;2024-03-04 05:06:07\r\n\"multi\nline\";3\r\n");
    write(csv, "formulas.csv", "\x08"s + "=SUM(1,2),=A1*2,text\n=\"q\",=NOW(),1e5\n");
    // Little-endian UTF-16 behind its byte order mark FF FE. The literal is split before each
    // digit because "\01" would be read as one octal escape, and sv counts the embedded zeros.
    write(csv, "utf16.csv",
          "\x00\xFF\xFE"s + std::string("a\0,\0b\0\n\0"
                                        "1\0,\0"
                                        "2\0"sv));
    write(csv, "pipe.csv", "\x80|"s + "a|b.5|-3\n1-2|x|\"|\"\n");
    // The many-rows target repeats these rows; one more seed mixes the shapes its quick reading takes.
    const fs::path blocks = root / "csv_blocks";
    // copy_file does not create its target directory. The loop copies whatever lies in csv, files
    // of earlier runs included, and overwriting lets the tool run again over an existing corpus.
    fs::create_directories(blocks);
    for (const auto& entry : fs::directory_iterator(csv))
        fs::copy_file(entry.path(), blocks / entry.path().filename(), fs::copy_options::overwrite_existing);
    // Plain rows only, which are stored a block at a time: the repeats end a part of a block after the
    // last whole one, which the stream reaches as its last batch is loaded.
    write(blocks, "plain-numbers.csv", "\x00"s + "1,2.5,x\n3,4,y\n5,-6.25,z\n");
    write(blocks, "plain-crlf.tsv", "\x01"s + "7\t8\r\n9\t\"a,b\"\r\n");
    std::string wide;
    // The tab goes before every number but the first, so the row has 30 fields, 0 to 29, and no
    // empty one at its end.
    for (int i = 0; i < 30; ++i) wide += (i ? "\t" : "") + std::to_string(i);
    write(blocks, "plain-wide-crlf.tsv", "\x01"s + wide + "\r\n");
    // The first row ends in a comma and so has ten fields, the second nine. 2024-2-29 is a real
    // date and 1900-2-29 is not; 1e400 is beyond the range of a double.
    write(blocks, "shapes.csv",
          "\x00"s +
              "1,-2.5,3e-2,2024-2-29,TRUE,x,\"q,r\",007,50%,\n"
              "-0,1.,.5,1900-2-29,fAlSe,,\"\",1e400,5%%\n");

    const fs::path json = root / "json";
    write(json, "records.json",
          "\x00"s + R"([{"a":1,"b":[true,false,null]},{"a":"x\u00e9\n","c":{"d":-1.5e3}}])");
    // The raw literal leaves the escapes for the JSON parser to decode; the last two are a
    // surrogate pair that stands for U+1F600.
    write(json, "scalars.json", "\x00"s + R"( "s\"q\\\/\b\f\r\t\ud83d\ude00" )");
    // Standard JSON forbids the plus sign, the bare fraction, the leading zero and the extra
    // closing bracket; the key is repeated as well.
    write(json, "slice.json", "\x01"s + "[{\"k\":+.5,\"k\":01}]]");

    const fs::path workbook = root / "json_workbook";
    write(workbook, "objects.json", "\x00"s + R"([{"name":"a","n":1},{"name":"b","n":2.5,"extra":[1,2]}])");
    write(workbook, "arrays.json", "\x02"s + R"([[1,"x",true],[null,{"k":"v"}]])");
    write(workbook, "lines.jsonl", "\x01"s + "{\"a\":1}\n\n{\"a\":2,\"b\":\"t\"}\n[3,4]\n5\n");

    const fs::path sax = root / "sax";
    // CheckingHandler asks for text at odd depths only: the CDATA directly in <a> (depth 1) is
    // wanted, the text of <b> (depth 2) is not.
    write(sax, "plain.xml",
          "\x00"s +
              R"(<?xml version="1.0" encoding="UTF-8"?><a x="1"><b>t &amp; u</b><![CDATA[<c>]]><d/></a>)");
    write(sax, "prefixes.xml", "\x01"s + R"(<p:a xmlns:p="urn:x" p:k="v" q="w"><p:b>&#x41;</p:b></p:a>)");
    write(sax, "closure.xml",
          "\x04"s + "<sst><si><t>one</t></si><si><r><t>tw</t></r><r><t>o</t></r></si><v>3</v></sst>");
    // The handler throws at the fourth start, which is <d/>, so <e/> lies beyond the failure.
    write(sax, "throwing.xml", "\x02"s + "<a><b/><c/><d/><e/></a>");
}

void zipSeeds(const fs::path& root) {
    const fs::path zip = root / "zip";
    const auto date = std::chrono::sys_days(std::chrono::year(2024) / 1 / 2);
    DiduzIO::ZipWriter w(date);
    w.add("mimetype", std::string_view("application/x-zelk"), false);
    w.add("dir/", std::string_view());
    w.add("dir/cells.txt",
          std::string_view(
              "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbbbbbbbbbbbbbbbbbbbbb"));
    w.add("Caf\u00e9.xml", std::string_view("<a>\u00e9</a>"));
    Bytes archive = w.finish();
    // The ZIP target opens its whole input as the archive, so no option byte goes in front.
    write(zip, "three.zip", std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));

    DiduzIO::ZipWriter one(date);
    one.add("a", std::string_view("x"), false);
    archive = one.finish();
    write(zip, "one.zip", std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
}

// Entries for the writer target: a name length byte (high bit: compress), the name, a 16-bit length, the
// data.
void zipWriterSeeds(const fs::path& root) {
    const fs::path dir = root / "zip_writer";
    auto entry = [](std::string& out, std::string_view name, std::string_view bytes, bool compress) {
        // The length must stay within 7 bits, since a name of 128 bytes would set the compression
        // bit; the data may have at most 65,535 bytes. For "dir/Café.xml", 13 bytes in UTF-8,
        // compressed, this byte is 0x8D, and its 204 data bytes give the length bytes CC 00.
        out += static_cast<char>(name.size() | (compress ? 0x80 : 0));
        out += name;
        out += static_cast<char>(bytes.size() & 0xFF);
        out += static_cast<char>(bytes.size() >> 8);
        out += bytes;
    };
    std::string seed;
    entry(seed, "mimetype", "application/x-zelk", false);
    entry(seed, "dir/", "", true);
    entry(seed, "dir/Caf\u00e9.xml", std::string(200, 'a') + "<b/>", true);
    write(dir, "entries.bin", seed);
}

void cellSeeds(const fs::path& root) {
    const fs::path cells = root / "native_cells";
    CellStore s;
    s.set(0, 0, Cell(Value::text("Total")));
    s.set(1, 0, Cell(Value::num(30), nullptr, 3));
    s.set(2, 0, Cell(Value::num(0.25)));
    s.set(3, 0, Cell(Value::boolean(true)));
    s.set(4, 0, Cell(Value::error(CellError::na)));
    s.set(0, 1, Cell(Value::array(ArrayValue(1, 2, {Value::num(1), Value::text("x")}))));
    auto f = makeFormula(FormulaParser::parse("SUM(A1:A3)*2"));
    // The stored result is filled in by hand and agrees with the cells above: A1 is text, which
    // SUM skips in a range, so (30 + 0.25) * 2 = 60.5.
    f->value = Value::num(60.5);
    s.set(5, 0, Cell(Value::num(60.5), f));
    auto g = makeFormula(FormulaParser::parse("SEQUENCE(2)"));
    g->value = Value::num(1);
    // The spill covers rows 7 and 8 of column 2, counted from zero. The formula's own cell holds
    // 1, and the cell below holds 2 without a formula.
    g->spill = RangeRef(7, 2, 8, 2);
    s.set(7, 2, Cell(Value::num(1), g));
    s.set(8, 2, Cell(Value::num(2), nullptr, 0, true));
    // The last row and column of a grid of 1,048,576 by 16,384, counted from zero.
    s.set(1'048'575, 16'383, Cell(Value::text("corner")));

    const Bytes part = DiduzIO::NativeCells::encode(s, 6, "Seed").data;
    write(cells, "recovery.part", 0x00, part);
    write(cells, "strict-roundtrip.part", 0x09, part);

    // The first chunk's raw payload, for the wrapping mode: cell count (16 bits), then the payload.
    auto u32At = [&](std::size_t at) {
        // Little-endian. The top byte is widened to unsigned first, because from 0x80 up its shift
        // by 24 would not fit a signed int.
        return part[at] | part[at + 1] << 8 | part[at + 2] << 16 | std::uint32_t(part[at + 3]) << 24;
    };
    // These offsets, and the payload's start at 36, repeat the layout that NativeCells::encode
    // writes, so a change there must be followed here.
    const std::uint32_t rawLength = u32At(20), compressedLength = u32At(24), cellCount = u32At(28);
    const Bytes raw = DiduzIO::Deflate::decompress(std::span(part).subspan(36, compressedLength), rawLength,
                                                   false, std::nullopt, "seed");
    // Ten cells are set above, so the count fits 16 bits and its high byte is zero.
    Bytes payload = {static_cast<std::uint8_t>(cellCount & 0xFF), static_cast<std::uint8_t>(cellCount >> 8)};
    payload.insert(payload.end(), raw.begin(), raw.end());
    // Both raw seeds have option bit 1 set, and both .part seeds have it clear.
    write(cells, "wrapped-strict-roundtrip.raw", 0x0B, payload);
    write(cells, "wrapped-twice.raw", 0x06, payload);
}

}  // namespace

// Returns 2 for wrong usage, while a failed write exits with 1. Nothing is deleted, so a seed
// renamed or dropped here stays in the directory until it is removed by hand.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    textSeeds(root);
    zipSeeds(root);
    zipWriterSeeds(root);
    cellSeeds(root);
    return 0;
}
