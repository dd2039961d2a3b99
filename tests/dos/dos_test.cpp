// LENS.COM in DOSBox against lens --headless on Linux: the same screenshot byte for byte and the
// same message, after the same number of frames, on the shipped picture and on pictures of other
// sizes and shapes, up to 4096 x 4096, through each of the roads to memory (XMS, the VCPI
// server's pages, the BIOS's extended memory, conventional memory) and from wherever DOS loads
// it; the refusals of machines with too little memory, in one line before the screen changes; and
// a real mouse press in a DOSBox window that ends the animation.
//
// DOSBox's exit status is always 0, so everything is judged by the files the DOS program leaves
// in the folder mounted as drive C:.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "support/files.h"
#include "support/x_session.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

constexpr size_t BMP_HEADERS = 1078;
constexpr size_t SCREENSHOT_BYTES = BMP_HEADERS + 64000;

// A fixed number of instructions per emulated millisecond, so that every run does the same work;
// the recompiling core keeps the runs short.
constexpr const char* DOSBOX_CPU = "core=dynamic\ncycles=fixed 200000\n";
// The runs that count frames go as fast as DOSBox draws, not at the retrace's 70 a second.
const std::string UNPACED = "set LENS_FPS=0\n";

// A picture's bytes, as a name for DOS and a way to make them.
struct Picture {
    const char* dos_name;
    Bytes (*make)();
};

Bytes shipped_picture() {
    return read_file(std::filesystem::path(LENS_SOURCE_DIR) / "default.bmp");
}

Bytes pattern_picture() {
    return make_bmp(320, 200, pattern_rows(320, 200));
}

Bytes smaller_picture() {
    return make_bmp(200, 120, pattern_rows(200, 120));
}

Bytes larger_picture() {
    return make_bmp(360, 240, pattern_rows(360, 240));
}

// Ends a little way into the pixel rows: the rest reads as 255.
Bytes picture_cut_short() {
    Bytes file = pattern_picture();
    file.resize(BMP_HEADERS + 25000);
    return file;
}

// Its pixels start beyond the end of the file, so every one reads as 255.
Bytes picture_offset_past_its_end() {
    Bytes file = pattern_picture();
    put_u32(file, 10, 200000);
    return file;
}

// The pixels start `gap` bytes after the colour table, the bytes between them a filler.
Bytes picture_with_gap(uint32_t gap) {
    Bytes file = pattern_picture();
    file.insert(file.begin() + BMP_HEADERS, gap, 0xA5);
    put_u32(file, 10, static_cast<uint32_t>(BMP_HEADERS) + gap);
    return file;
}

// The runtime reads files in blocks of 4096 bytes: a short gap is skipped within the block that
// holds the headers, a long one by a seek.
Bytes picture_with_short_gap() {
    return picture_with_gap(100);
}

Bytes picture_with_long_gap() {
    return picture_with_gap(6000);
}

// Rows stored top first with a positive width: a negative byte count, which the allocation
// refuses with the program's one message.
Bytes picture_stored_top_first() {
    Bytes file = pattern_picture();
    put_u32(file, 22, static_cast<uint32_t>(-200));
    return file;
}

struct DosCase {
    const char* name;
    // A null name: the program's default, DEFAULT.BMP, with no argument; no way to make it: a
    // picture that is not there.
    Picture picture;
    int frames;
};

void PrintTo(const DosCase& c, std::ostream* out) {
    *out << c.name;
}

// The PC that DOSBox emulates: its memory in MB (all of it above the first 1 MB is extended
// memory), and its [dos] section, which turns the XMS driver and the EMS driver (with its VCPI
// server) on or off.
struct DosMachine {
    int memsize_mb;
    const char* dos_section;
    const char* cpu_section = DOSBOX_CPU;
};

// DOSBox's defaults: XMS and EMS on. Its EMS driver answers VCPI's calls, so the program enters
// protected mode through them.
constexpr DosMachine USUAL_PC = {16, ""};
constexpr DosMachine LARGEST_VCPI_PC = {63, "xms=true\nems=true\n"};
constexpr DosMachine VCPI_WITHOUT_XMS_PC = {16, "xms=false\nems=true\n"};
constexpr DosMachine LARGEST_VCPI_WITHOUT_XMS_PC = {63, "xms=false\nems=true\n"};
// Its EMS driver has no pages to give on a PC of 1 MB.
constexpr DosMachine VCPI_WITHOUT_PAGES_PC = {1, "xms=false\nems=true\n"};
constexpr DosMachine XMS_PC = {16, "xms=true\nems=false\n"};
constexpr DosMachine LARGEST_XMS_PC = {63, "xms=true\nems=false\n"};
constexpr DosMachine BIOS_PC = {16, "xms=false\nems=false\n"};
constexpr DosMachine LARGEST_BIOS_PC = {63, "xms=false\nems=false\n"};
constexpr DosMachine NO_EXTENDED_MEMORY_PC = {1, "xms=false\nems=false\n"};

// DOSBox's configuration: drive C: is `folder`, where the commands run, and DOSBox ends after
// them.
std::string dosbox_config(const std::filesystem::path& folder, const std::string& commands,
                          const DosMachine& machine) {
    return "[sdl]\nautolock=false\n"
           "[dosbox]\nmemsize=" +
           std::to_string(machine.memsize_mb) +
           "\n"
           "[cpu]\n" +
           std::string(machine.cpu_section) + "[dos]\n" + machine.dos_section +
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\n"
           "[autoexec]\nmount c \"" +
           folder.string() + "\"\nc:\n" + commands + "exit\n";
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Text as DOS writes it: every line ending in CR LF.
std::string dos_text(const std::string& text) {
    std::string lines;
    for (char c : text) {
        lines += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return lines;
}

// The Linux build's screenshot of the shipped picture after that many frames.
void shipped_linux_screenshot(int frames, Bytes* screenshot) {
    ScratchDir folder;
    write_file(folder / "default.bmp", shipped_picture());
    ASSERT_EQ(run({LENS_EXE, "--headless", "--frames", std::to_string(frames)}, folder.path())
                  .exit_status,
              0);
    *screenshot = read_file(folder / "screen.bmp");
}

// A folder with LENS.COM and a DOSBox set up to run commands in it. DOSBox keeps its own files
// under HOME, which here is a scratch folder of the test's.
class DosBox {
  public:
    DosBox() { std::filesystem::copy_file(DOS_LENS_COM, drive / "LENS.COM"); }

    std::unique_ptr<Process> start(const std::string& commands, EnvChanges env,
                                   const DosMachine& machine = USUAL_PC) {
        EXPECT_TRUE(std::filesystem::exists(DOSBOX_EXE))
            << DOSBOX_EXE << " is missing; tools/install-deps installs DOSBox";
        write_text(home / "dosbox.conf", dosbox_config(drive.path(), commands, machine));
        env.push_back({"HOME", home.path().string()});
        env.push_back({"SDL_AUDIODRIVER", "dummy"});
        return std::make_unique<Process>(
            std::vector<std::string>{DOSBOX_EXE, "-conf", (home / "dosbox.conf").string()},
            home.path(), env);
    }

    // Without a display: SDL's dummy video driver.
    void run(const std::string& commands, const DosMachine& machine = USUAL_PC) {
        std::unique_ptr<Process> dosbox = start(commands, {{"SDL_VIDEODRIVER", "dummy"}}, machine);
        ASSERT_TRUE(dosbox->wait(60s)) << "DOSBox did not end";
    }

    ScratchDir drive;
    ScratchDir home;
};

class DosRun : public ::testing::TestWithParam<DosCase> {};

// The DOS program reads its answer to the message from a file, the Linux one finds the end of
// its input at once: the message and the screen come out the same.
TEST_P(DosRun, GivesTheHeadlessLinuxRunsScreenshotAndMessage) {
    const DosCase& c = GetParam();
    DosBox dos;
    ScratchDir linux_folder;
    std::vector<std::string> linux_run = {LENS_EXE, "--headless", "--frames",
                                          std::to_string(c.frames)};
    std::string dos_run = "LENS.COM";
    if (c.picture.dos_name) {
        if (c.picture.make) {
            write_file(dos.drive / c.picture.dos_name, c.picture.make());
            write_file(linux_folder / c.picture.dos_name, c.picture.make());
        }
        linux_run.push_back(c.picture.dos_name);
        dos_run += std::string(" ") + c.picture.dos_name;
    } else {
        write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
        write_file(linux_folder / "default.bmp", shipped_picture());
    }
    write_text(dos.drive / "KEY.TXT", "\r\n");
    // A redirected IF writes its file whether or not its command runs: an empty one for status 0.
    dos.run(UNPACED + "set LENS_FRAMES=" + std::to_string(c.frames) + "\n" + dos_run +
            " > OUT.TXT < KEY.TXT\n"
            "if errorlevel 1 echo not 0 > STATUS.TXT\n");

    RunResult expected = run(linux_run, linux_folder.path());
    ASSERT_EQ(expected.exit_status, 0) << expected.err;
    Bytes expected_screenshot = read_file(linux_folder / "screen.bmp");
    ASSERT_EQ(expected_screenshot.size(), SCREENSHOT_BYTES);
    ASSERT_TRUE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
    Bytes screenshot = read_file(dos.drive / "SCREEN.BMP");
    EXPECT_TRUE(screenshot == expected_screenshot)
        << "the DOS screenshot differs from the Linux one";
    EXPECT_EQ(read_text(dos.drive / "OUT.TXT"), dos_text(expected.out));
    EXPECT_EQ(read_text(dos.drive / "STATUS.TXT"), "") << "the exit status is 0";
}

// Frames 20 (the first bounce, at the bottom), 58 (the top edge), 148 (the left edge), 445 (near
// the top-right corner), 643 (the bottom-right corner) and 1930 (the top-left corner): near an
// edge the lens samples beyond the picture.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DosRun,
    ::testing::Values(DosCase{"default_first_frame", {nullptr, nullptr}, 1},
                      DosCase{"default_bottom_bounce", {nullptr, nullptr}, 20},
                      DosCase{"default_near_top_right", {nullptr, nullptr}, 445},
                      DosCase{"default_bottom_right_corner", {nullptr, nullptr}, 643},
                      DosCase{"default_top_left_corner", {nullptr, nullptr}, 1930},
                      DosCase{"named_shipped_picture", {"LENS.BMP", shipped_picture}, 2},
                      DosCase{"pattern_top_edge", {"PATTERN.BMP", pattern_picture}, 58},
                      DosCase{"pattern_left_edge", {"PATTERN.BMP", pattern_picture}, 148},
                      DosCase{"pattern_bottom_right_corner", {"PATTERN.BMP", pattern_picture}, 643},
                      DosCase{"smaller_picture", {"SMALL.BMP", smaller_picture}, 30},
                      DosCase{"larger_picture", {"LARGE.BMP", larger_picture}, 30},
                      DosCase{"short_gap_before_pixels", {"GAP.BMP", picture_with_short_gap}, 4},
                      DosCase{"long_gap_before_pixels", {"GAP.BMP", picture_with_long_gap}, 4},
                      DosCase{"cut_short", {"SHORT.BMP", picture_cut_short}, 10},
                      DosCase{
                          "pixels_past_the_end", {"FAROFF.BMP", picture_offset_past_its_end}, 3},
                      DosCase{"missing_picture", {"NOSUCH.BMP", nullptr}, 5},
                      DosCase{"allocation_message", {"TOPFIRST.BMP", picture_stored_top_first}, 5}),
    [](const ::testing::TestParamInfo<DosCase>& param_info) { return param_info.param.name; });

// Pictures whose records pass the conventional memory's share, and one whose record (16 MB)
// passes a 16 MB machine's memory but fits one of 63 MB, DOSBox's largest.
Bytes picture_640x480() {
    return make_bmp(640, 480, pattern_rows(640, 480));
}

Bytes picture_1024x768() {
    return make_bmp(1024, 768, pattern_rows(1024, 768));
}

Bytes picture_4096x4096() {
    return make_bmp(4096, 4096, pattern_rows(4096, 4096));
}

// The Linux run under the smallest address-space limit (ulimit -v, found by halving) at which it
// still ends with status 0: a picture whose record is larger than what is then left gives the
// allocation message, as on a DOS machine with too little memory.
RunResult run_short_of_memory(const std::vector<std::string>& argv,
                              const std::filesystem::path& folder) {
    std::string command;
    for (const std::string& argument : argv) {
        command += " '" + argument + "'";
    }
    auto limited = [&](int kb) {
        return run({"/bin/sh", "-c", "ulimit -v " + std::to_string(kb) + "; exec" + command},
                   folder);
    };
    int failing = 1024;   // KB: too little for the program to start
    int running = 65536;  // KB: enough for the largest record here
    while (running - failing > 4) {
        int middle = (failing + running) / 2;
        (limited(middle).exit_status == 0 ? running : failing) = middle;
    }
    return limited(running);
}

struct MemoryCase {
    const char* name;
    DosMachine machine;
    int loadfix_kb;  // taken below the program by LOADFIX: 0, none
    Picture picture;
    bool too_large;       // the record passes the machine's memory: the allocation message
    int at_most_left_kb;  // the conventional memory LOADFIX must leave at most: 0, unchecked
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
    *out << c.name;
}

class DosMemory : public ::testing::TestWithParam<MemoryCase> {};

// Through XMS, through the BIOS's extended memory without XMS, and in conventional memory on a
// machine without extended memory; loaded low or high, with as little as 56 KB of conventional
// memory left where there is extended memory: the screenshot and the message of the Linux run.
TEST_P(DosMemory, GivesTheLinuxRunsScreenshotWhereverThePictureFits) {
    const MemoryCase& c = GetParam();
    constexpr int frames = 30;
    DosBox dos;
    ScratchDir linux_folder;
    write_file(dos.drive / c.picture.dos_name, c.picture.make());
    write_file(linux_folder / c.picture.dos_name, c.picture.make());
    write_text(dos.drive / "KEY.TXT", "\r\n");
    std::string loadfix = c.loadfix_kb ? "loadfix -" + std::to_string(c.loadfix_kb) + "\n" : "";
    dos.run(UNPACED + "set LENS_FRAMES=" + std::to_string(frames) + "\n" + loadfix +
                "mem > MEM.TXT\n"
                "LENS.COM " +
                c.picture.dos_name +
                " > OUT.TXT < KEY.TXT\n"
                "if errorlevel 1 echo not 0 > STATUS.TXT\n",
            c.machine);

    std::vector<std::string> linux_run = {LENS_EXE, "--headless", "--frames",
                                          std::to_string(frames), c.picture.dos_name};
    RunResult expected = c.too_large ? run_short_of_memory(linux_run, linux_folder.path())
                                     : run(linux_run, linux_folder.path());
    ASSERT_EQ(expected.exit_status, 0) << expected.err;
    EXPECT_EQ(expected.out.rfind("ERROR in allocation of CM.", 0) == 0, c.too_large)
        << expected.out;
    ASSERT_TRUE(std::filesystem::exists(dos.drive / "SCREEN.BMP"))
        << read_text(dos.drive / "MEM.TXT");
    EXPECT_TRUE(read_file(dos.drive / "SCREEN.BMP") == read_file(linux_folder / "screen.bmp"))
        << "the DOS screenshot differs from the Linux one";
    EXPECT_EQ(read_text(dos.drive / "OUT.TXT"), dos_text(expected.out));
    EXPECT_EQ(read_text(dos.drive / "STATUS.TXT"), "") << "the exit status is 0";
    if (c.at_most_left_kb) {
        std::string mem = read_text(dos.drive / "MEM.TXT");
        EXPECT_LE(std::stoi(mem), c.at_most_left_kb) << mem;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, DosMemory,
    ::testing::Values(
        MemoryCase{"xms_640x480", XMS_PC, 0, {"P640.BMP", picture_640x480}, false, 0},
        MemoryCase{"xms_1024x768", XMS_PC, 0, {"P1024.BMP", picture_1024x768}, false, 0},
        MemoryCase{
            "xms_4096x4096_largest", LARGEST_XMS_PC, 0, {"P4096.BMP", picture_4096x4096}, false, 0},
        MemoryCase{"xms_4096x4096_too_large", XMS_PC, 0, {"P4096.BMP", picture_4096x4096}, true, 0},
        MemoryCase{
            "xms_56_kb_conventional_left", XMS_PC, 575, {"P640.BMP", picture_640x480}, false, 64},
        MemoryCase{"vcpi_1024x768", USUAL_PC, 0, {"P1024.BMP", picture_1024x768}, false, 0},
        MemoryCase{"vcpi_4096x4096_largest",
                   LARGEST_VCPI_PC,
                   0,
                   {"P4096.BMP", picture_4096x4096},
                   false,
                   0},
        MemoryCase{
            "vcpi_4096x4096_too_large", USUAL_PC, 0, {"P4096.BMP", picture_4096x4096}, true, 0},
        MemoryCase{"vcpi_without_xms_1024x768",
                   VCPI_WITHOUT_XMS_PC,
                   0,
                   {"P1024.BMP", picture_1024x768},
                   false,
                   0},
        MemoryCase{"vcpi_without_xms_4096x4096_largest",
                   LARGEST_VCPI_WITHOUT_XMS_PC,
                   0,
                   {"P4096.BMP", picture_4096x4096},
                   false,
                   0},
        MemoryCase{"vcpi_56_kb_conventional_left",
                   USUAL_PC,
                   575,
                   {"P640.BMP", picture_640x480},
                   false,
                   64},
        MemoryCase{"bios_1024x768", BIOS_PC, 0, {"P1024.BMP", picture_1024x768}, false, 0},
        MemoryCase{"bios_4096x4096_largest",
                   LARGEST_BIOS_PC,
                   0,
                   {"P4096.BMP", picture_4096x4096},
                   false,
                   0},
        MemoryCase{"bios_loaded_high", BIOS_PC, 128, {"P640.BMP", picture_640x480}, false, 0},
        // Under DOSBox's EMS driver on a machine without extended memory, a program loaded within
        // the lowest few KB that DOS gives stops DOSBox at its VCPI switch ("Illegal descriptor
        // type 13 for int 67": the monitor's own interrupt table is found damaged), wherever the
        // pages it maps lie; loaded 6 KB higher or more it runs.
        MemoryCase{"vcpi_conventional_shipped",
                   VCPI_WITHOUT_PAGES_PC,
                   16,
                   {"LENS.BMP", shipped_picture},
                   false,
                   0},
        MemoryCase{"conventional_shipped",
                   NO_EXTENDED_MEMORY_PC,
                   0,
                   {"LENS.BMP", shipped_picture},
                   false,
                   0},
        MemoryCase{"conventional_loaded_high",
                   NO_EXTENDED_MEMORY_PC,
                   32,
                   {"PATTERN.BMP", pattern_picture},
                   false,
                   0},
        MemoryCase{"conventional_640x480_too_large",
                   NO_EXTENDED_MEMORY_PC,
                   0,
                   {"P640.BMP", picture_640x480},
                   true,
                   0}),
    [](const ::testing::TestParamInfo<MemoryCase>& param_info) { return param_info.param.name; });

// FREEPAGE.COM writes the VCPI server's count of free pages (interrupt 67h, AX = DE03h: EDX), its
// low 16 bits, to PAGES.BIN:
//   mov ax, 0DE03h / int 67h / mov [131h], dx / mov ah, 3Ch / xor cx, cx / mov dx, 127h /
//   int 21h / mov bx, ax / mov ah, 40h / mov cx, 2 / mov dx, 131h / int 21h / mov ah, 3Eh /
//   int 21h / mov ax, 4C00h / int 21h / db 'PAGES.BIN', 0 / dw 0
const Bytes FREE_PAGES_COM = {0xB8, 0x03, 0xDE, 0xCD, 0x67, 0x89, 0x16, 0x31, 0x01, 0xB4, 0x3C,
                              0x31, 0xC9, 0xBA, 0x27, 0x01, 0xCD, 0x21, 0x89, 0xC3, 0xB4, 0x40,
                              0xB9, 0x02, 0x00, 0xBA, 0x31, 0x01, 0xCD, 0x21, 0xB4, 0x3E, 0xCD,
                              0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 'P',  'A',  'G',  'E',  'S',
                              '.',  'B',  'I',  'N',  0x00, 0x00, 0x00};

struct DriverCase {
    const char* name;
    DosMachine machine;
    const char* mem_reports;  // the line of DOS's MEM that counts the driver's memory
    bool vcpi;                // the VCPI server's free pages are counted too
};

void PrintTo(const DriverCase& c, std::ostream* out) {
    *out << c.name;
}

class DosMemoryDriver : public ::testing::TestWithParam<DriverCase> {};

// The XMS block or the VCPI server's pages go back at the end: DOS reports as much memory free
// after a run as before it, the server as many free pages, and a second run of a picture that
// needs most of it loads it again. Under VCPI the first run leaves DOS in virtual-8086 mode under
// DOSBox's EMS driver, where the second one starts.
TEST_P(DosMemoryDriver, GetsTheExtendedMemoryBackAfterEachRun) {
    const DriverCase& c = GetParam();
    DosBox dos;
    write_file(dos.drive / "P4096.BMP", picture_4096x4096());
    write_file(dos.drive / "FREEPAGE.COM", FREE_PAGES_COM);
    write_text(dos.drive / "KEY.TXT", "\r\n");
    std::string count_pages = c.vcpi ? "FREEPAGE.COM\n" : "";
    dos.run(UNPACED + "set LENS_FRAMES=3\n" + count_pages +
                (c.vcpi ? "ren PAGES.BIN BEFORE.BIN\n" : "") +
                "mem > BEFORE.TXT\n"
                "LENS.COM P4096.BMP > FIRST.TXT < KEY.TXT\n"
                "ren SCREEN.BMP FIRST.BMP\n"
                "mem > AFTER.TXT\n" +
                count_pages + "LENS.COM P4096.BMP > SECOND.TXT < KEY.TXT\n",
            c.machine);

    std::string before = read_text(dos.drive / "BEFORE.TXT");
    EXPECT_NE(before.find(c.mem_reports), std::string::npos) << before;
    EXPECT_EQ(read_text(dos.drive / "AFTER.TXT"), before);
    if (c.vcpi) {
        Bytes pages_before = read_file(dos.drive / "BEFORE.BIN");
        ASSERT_EQ(pages_before.size(), 2u);
        EXPECT_NE(pages_before[0] | pages_before[1], 0) << "the server has free pages";
        EXPECT_TRUE(read_file(dos.drive / "PAGES.BIN") == pages_before)
            << "the server has as many free pages after the run as before it";
    }
    EXPECT_EQ(read_text(dos.drive / "FIRST.TXT"), "");
    EXPECT_EQ(read_text(dos.drive / "SECOND.TXT"), "");
    ASSERT_TRUE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
    EXPECT_TRUE(read_file(dos.drive / "SCREEN.BMP") == read_file(dos.drive / "FIRST.BMP"));
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DosMemoryDriver,
    ::testing::Values(DriverCase{"xms", LARGEST_XMS_PC, "free extended memory", false},
                      DriverCase{"vcpi", LARGEST_VCPI_PC, "free extended memory", true},
                      DriverCase{"vcpi_without_xms", LARGEST_VCPI_WITHOUT_XMS_PC,
                                 "free expanded memory", true}),
    [](const ::testing::TestParamInfo<DriverCase>& param_info) { return param_info.param.name; });

// What the text screen shows, its 25 rows of 80 characters one after the other, so that a line
// wrapped onto the next row reads whole. TEXTSCR.COM writes the 4,000 bytes of the colour text
// screen at B800:0000 (character, attribute) to TEXT.SCR:
//   mov ah, 3Ch / xor cx, cx / mov dx, 124h / int 21h / mov bx, ax / push ds / mov ax, 0B800h /
//   mov ds, ax / xor dx, dx / mov cx, 4000 / mov ah, 40h / int 21h / pop ds / mov ah, 3Eh /
//   int 21h / mov ax, 4C00h / int 21h / db 'TEXT.SCR', 0
const Bytes TEXT_SCREEN_COM = {
    0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x24, 0x01, 0xCD, 0x21, 0x89, 0xC3, 0x1E, 0xB8, 0x00, 0xB8,
    0x8E, 0xD8, 0x31, 0xD2, 0xB9, 0xA0, 0x0F, 0xB4, 0x40, 0xCD, 0x21, 0x1F, 0xB4, 0x3E, 0xCD,
    0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21, 'T',  'E',  'X',  'T',  '.',  'S',  'C',  'R',  0};

std::string text_screen(const DosBox& dos) {
    Bytes cells = read_file(dos.drive / "TEXT.SCR");
    std::string characters;
    for (size_t i = 0; i < cells.size(); i += 2) {
        characters += static_cast<char>(cells[i]);
    }
    return characters;
}

struct RefusalCase {
    const char* name;
    DosMachine machine;
    int loadfix_kb;
    const char* line;  // a pattern: its first group the conventional memory needed, its second
                       // that found, near what DOS reports free after LOADFIX
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class DosRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A machine without the memory the run needs is refused before the screen changes (what the
// screen showed before is still there: a mode switch would have cleared it), with status 1 and
// one line that names what is needed and what was found; the figures found agree with what
// LOADFIX left.
TEST_P(DosRefusal, SaysWhatIsMissingBeforeTheScreenChanges) {
    const RefusalCase& c = GetParam();
    DosBox dos;
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    write_file(dos.drive / "TEXTSCR.COM", TEXT_SCREEN_COM);
    dos.run(UNPACED +
                "set LENS_FRAMES=3\n"
                "echo before-the-run\n"
                "loadfix -" +
                std::to_string(c.loadfix_kb) +
                "\n"
                "mem > MEM.TXT\n"
                "LENS.COM\n"
                "if errorlevel 1 echo refused > REFUSED.TXT\n"
                "if errorlevel 2 echo not 1 > HIGHER.TXT\n"
                "TEXTSCR.COM\n",
            c.machine);

    EXPECT_EQ(read_text(dos.drive / "REFUSED.TXT"), "refused\r\n");
    EXPECT_EQ(read_text(dos.drive / "HIGHER.TXT"), "");
    EXPECT_FALSE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
    std::string screen = text_screen(dos);
    EXPECT_NE(screen.find("before-the-run"), std::string::npos) << screen;
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(screen, figures, std::regex(c.line))) << screen;
    int needed_kb = std::stoi(figures[1]);
    EXPECT_GT(needed_kb, 0);
    int found_kb = std::stoi(figures[2]);
    EXPECT_LT(found_kb, needed_kb);
    int free_kb = std::stoi(read_text(dos.drive / "MEM.TXT"));
    EXPECT_NEAR(found_kb, free_kb, 4) << "what DOS reports free, give or take the environment";

    // The figures are the check's own: with exactly what it names as needed the program runs, with
    // 1 KB less it is refused, naming the same need and that 1 KB less.
    int running_loadfix = c.loadfix_kb - (needed_kb - found_kb);
    ASSERT_GT(running_loadfix, 0);
    DosBox boundary;
    write_file(boundary.drive / "DEFAULT.BMP", shipped_picture());
    write_file(boundary.drive / "TEXTSCR.COM", TEXT_SCREEN_COM);
    boundary.run(UNPACED + "set LENS_FRAMES=3\nloadfix -" + std::to_string(running_loadfix) +
                     "\nLENS.COM\nif errorlevel 1 echo refused > RAN.TXT\nloadfix -f\nloadfix -" +
                     std::to_string(running_loadfix + 1) +
                     "\ncls\nLENS.COM\nif errorlevel 1 echo refused > REFUSED.TXT\nTEXTSCR.COM\n",
                 c.machine);
    EXPECT_EQ(read_text(boundary.drive / "RAN.TXT"), "") << "it runs with " << needed_kb << " KB";
    Bytes linux_screenshot;
    ASSERT_NO_FATAL_FAILURE(shipped_linux_screenshot(3, &linux_screenshot));
    EXPECT_TRUE(read_file(boundary.drive / "SCREEN.BMP") == linux_screenshot);
    EXPECT_EQ(read_text(boundary.drive / "REFUSED.TXT"), "refused\r\n");
    screen = text_screen(boundary);
    ASSERT_TRUE(std::regex_search(screen, figures, std::regex(c.line))) << screen;
    EXPECT_EQ(std::stoi(figures[1]), needed_kb);
    EXPECT_EQ(std::stoi(figures[2]), needed_kb - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, DosRefusal,
    ::testing::Values(
        RefusalCase{"no_extended_memory", NO_EXTENDED_MEMORY_PC, 300,
                    "lens: needs ([0-9]+) KB below 1 MB or [0-9]+ KB of extended memory; "
                    "([0-9]+) KB below 1 MB and no extended memory found"},
        RefusalCase{"too_little_conventional_memory_to_start", XMS_PC, 600,
                    "lens: needs ([0-9]+) KB below 1 MB to start; ([0-9]+) KB found"},
        RefusalCase{"vcpi_without_pages", VCPI_WITHOUT_PAGES_PC, 300,
                    "lens: needs ([0-9]+) KB below 1 MB or [0-9]+ KB of extended memory; "
                    "([0-9]+) KB below 1 MB and no XMS driver and 0 KB of the VCPI server's pages "
                    "found"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param_info) { return param_info.param.name; });

// Without a mouse driver nothing could end the animation: the program refuses to start, with
// exit status 1, before it touches the screen. NOMOUSE.COM clears the vector of interrupt 33h,
// which DOS leaves so after it ends:
//   xor ax, ax / mov es, ax / mov word [es:0CCh], 0 / mov word [es:0CEh], 0 / mov ax, 4C00h /
//   int 21h
TEST(DosMachine, RefusesToStartWithoutAMouseDriver) {
    DosBox dos;
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    write_file(dos.drive / "NOMOUSE.COM",
               Bytes{0x31, 0xC0, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0xCC, 0x00, 0x00, 0x00, 0x26,
                     0xC7, 0x06, 0xCE, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x4C, 0xCD, 0x21});
    dos.run(
        "set LENS_FPS=0\n"
        "set LENS_FRAMES=1\n"
        "NOMOUSE.COM\n"
        "LENS.COM\n"
        "if errorlevel 1 echo refused > REFUSED.TXT\n");
    EXPECT_EQ(read_text(dos.drive / "REFUSED.TXT"), "refused\r\n");
    EXPECT_FALSE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
}

// A display without the 256-colour mode (EGA, CGA, Hercules, whose BIOS does not know interrupt
// 10h AX = 1A00h) is refused in one line, with status 1, before the screen changes.
TEST(DosMachine, RefusesADisplayThatIsNotAVga) {
    for (const char* display : {"ega", "cga", "hercules"}) {
        SCOPED_TRACE(display);
        DosBox dos;
        write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
        write_file(dos.drive / "TEXTSCR.COM", TEXT_SCREEN_COM);
        std::string machine_section =
            std::string(DOSBOX_CPU) + "[dosbox]\nmachine=" + display + "\n";
        dos.run(UNPACED +
                    "set LENS_FRAMES=3\n"
                    "LENS.COM\n"
                    "if errorlevel 1 echo refused > REFUSED.TXT\n"
                    "TEXTSCR.COM\n",
                {16, "", machine_section.c_str()});
        EXPECT_EQ(read_text(dos.drive / "REFUSED.TXT"), "refused\r\n");
        EXPECT_FALSE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
        if (std::string(display) != "hercules") {  // its text is not at B800h
            std::string screen = text_screen(dos);
            EXPECT_NE(screen.find("lens: needs a VGA for its 320 x 200 mode of 256 colours; this "
                                  "display is not one"),
                      std::string::npos)
                << screen;
        }
    }
}

// The tests' settings are whole numbers or nothing: anything else is refused in one line naming
// the value, with status 1, before the screen changes.
TEST(DosMachine, RefusesASettingThatIsNotOneOfItsNumbers) {
    struct Setting {
        const char* line;  // after "set "
        const char* refusal;
    };
    const Setting settings[] = {
        {"LENS_FRAMES= 12", "lens: LENS_FRAMES needs a whole number of at least 1, not ' 12'"},
        {"LENS_FRAMES=12abc", "lens: LENS_FRAMES needs a whole number of at least 1, not '12abc'"},
        {"LENS_FRAMES=-5", "lens: LENS_FRAMES needs a whole number of at least 1, not '-5'"},
        {"LENS_FRAMES=0", "lens: LENS_FRAMES needs a whole number of at least 1, not '0'"},
        {"LENS_FRAMES=4294967308",
         "lens: LENS_FRAMES needs a whole number of at least 1, not '4294967308'"},
        {"LENS_FPS=30",
         "lens: LENS_FPS needs 0 (as fast as it draws) or 70 (the retrace's pace), not '30'"},
    };
    DosBox dos;
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    write_file(dos.drive / "TEXTSCR.COM", TEXT_SCREEN_COM);
    std::string commands = "set LENS_FRAMES=3\n";
    for (size_t i = 0; i < std::size(settings); ++i) {
        std::string n = std::to_string(i);
        std::string name =
            std::string(settings[i].line).substr(0, std::string(settings[i].line).find('='));
        commands += "cls\nset " + std::string(settings[i].line) +
                    "\nLENS.COM\nif errorlevel 1 echo refused > REFUSED" + n +
                    ".TXT\nTEXTSCR.COM\nren TEXT.SCR TEXT" + n + ".SCR\nset " + name +
                    (name == "LENS_FRAMES" ? "=3\n" : "=\n");
    }
    dos.run(commands);
    for (size_t i = 0; i < std::size(settings); ++i) {
        SCOPED_TRACE(settings[i].line);
        std::string n = std::to_string(i);
        EXPECT_EQ(read_text(dos.drive / ("REFUSED" + n + ".TXT")), "refused\r\n");
        std::filesystem::rename(dos.drive / ("TEXT" + n + ".SCR"), dos.drive / "TEXT.SCR");
        std::string screen = text_screen(dos);
        EXPECT_NE(screen.find(settings[i].refusal), std::string::npos) << screen;
    }
    EXPECT_FALSE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
}

// A picture that will not load is named in one line, as the Linux entry names it, and the run
// goes on over the blank screen to the Linux run's screenshot; the line shows on the text screen
// once the program has put it back.
TEST(DosPictureCheck, SaysWhyThePictureWillNotLoadAsLinuxDoes) {
    struct Case {
        const char* argument;
        const char* own_line;  // where the DOS line differs from the Linux one: null, the same
    };
    const Case cases[] = {
        {"NOSUCH.BMP", nullptr},
        {"PICTURES", nullptr},
        {"NOTES.TXT", nullptr},
        {"PHOTO.PNG",
         "lens: PHOTO.PNG is a PNG picture, not a BMP; the screen stays blank "
         "(lens-prepare on Linux makes a BMP of it)"},
        // BMPs as paint programs and ImageMagick write them, which the reader does not take.
        {"V5.BMP",
         "lens: V5.BMP has a 124-byte header (the program reads only 40-byte, 8-bit BMPs); the "
         "screen stays blank (lens-prepare on Linux makes a BMP of it)"},
        {"RGB.BMP",
         "lens: RGB.BMP has 24 bits a pixel (the program reads only 40-byte, 8-bit BMPs); the "
         "screen stays blank (lens-prepare on Linux makes a BMP of it)"},
    };
    auto make_files = [](const std::filesystem::path& folder) {
        std::filesystem::create_directory(folder / "PICTURES");
        write_text(folder / "NOTES.TXT", "not a picture\r\n");
        write_file(folder / "PHOTO.PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        Bytes v5 = shipped_picture();
        v5[14] = 124;  // the information header's length
        write_file(folder / "V5.BMP", v5);
        Bytes rgb = shipped_picture();
        rgb[28] = 24;  // bits a pixel
        write_file(folder / "RGB.BMP", rgb);
    };
    constexpr int frames = 5;
    DosBox dos;
    make_files(dos.drive.path());
    write_file(dos.drive / "TEXTSCR.COM", TEXT_SCREEN_COM);
    std::string commands = UNPACED + "set LENS_FRAMES=" + std::to_string(frames) + "\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string n = std::to_string(i);
        commands += std::string("LENS.COM ") + cases[i].argument +
                    " < KEY.TXT\nif errorlevel 1 echo not 0 > STATUS" + n +
                    ".TXT\nTEXTSCR.COM\nren TEXT.SCR TEXT" + n + ".SCR\nren SCREEN.BMP SHOT" + n +
                    ".BMP\n";
    }
    write_text(dos.drive / "KEY.TXT", "\r\n");
    dos.run(commands);

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].argument);
        std::string n = std::to_string(i);
        ScratchDir linux_folder;
        make_files(linux_folder.path());
        RunResult expected =
            run({LENS_EXE, "--headless", "--frames", std::to_string(frames), cases[i].argument},
                linux_folder.path());
        ASSERT_EQ(expected.exit_status, 0);
        std::string line =
            cases[i].own_line ? cases[i].own_line : expected.err.substr(0, expected.err.find('\n'));
        ASSERT_EQ(line.rfind("lens: ", 0), 0u) << expected.err;
        std::filesystem::rename(dos.drive / ("TEXT" + n + ".SCR"), dos.drive / "TEXT.SCR");
        std::string screen = text_screen(dos);
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
        EXPECT_EQ(read_text(dos.drive / ("STATUS" + n + ".TXT")), "") << "the exit status is 0";
        EXPECT_TRUE(read_file(dos.drive / ("SHOT" + n + ".BMP")) ==
                    read_file(linux_folder / "screen.bmp"));
    }
}

// The screenshot is written beside its name and renamed onto it, which DOS refuses to do over a
// file: an earlier SCREEN.BMP gives way to the whole new one. Where the name cannot be taken (a
// folder has it) the run ends with status 1. Neither leaves a temporary file behind.
TEST(DosScreenshot, ReplacesAnEarlierOneWholeAndReportsOneItCannotWrite) {
    DosBox dos;
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    write_file(dos.drive / "SCREEN.BMP", Bytes(70000, 0x55));
    dos.run(
        "set LENS_FPS=0\n"
        "set LENS_FRAMES=3\n"
        "LENS.COM\n"
        "if errorlevel 1 echo not 0 > REPLACED.TXT\n"
        "ren SCREEN.BMP FIRST.BMP\n"
        "md SCREEN.BMP\n"
        "LENS.COM\n"
        "if errorlevel 1 echo failed > FAILED.TXT\n"
        "if errorlevel 2 echo not 1 > HIGHER.TXT\n");

    Bytes linux_screenshot;
    ASSERT_NO_FATAL_FAILURE(shipped_linux_screenshot(3, &linux_screenshot));
    EXPECT_EQ(read_text(dos.drive / "REPLACED.TXT"), "");
    EXPECT_TRUE(read_file(dos.drive / "FIRST.BMP") == linux_screenshot);
    EXPECT_EQ(read_text(dos.drive / "FAILED.TXT"), "failed\r\n");
    EXPECT_EQ(read_text(dos.drive / "HIGHER.TXT"), "");
    EXPECT_TRUE(std::filesystem::is_directory(dos.drive / "SCREEN.BMP"));
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(dos.drive.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"DEFAULT.BMP", "FAILED.TXT", "FIRST.BMP", "HIGHER.TXT",
                                        "LENS.COM", "REPLACED.TXT", "SCREEN.BMP"}));
}

// Paced at the retrace, as it runs by default, the frame limit still ends the run on its frame:
// the same screenshot as the Linux run's after as many frames.
TEST(DosPace, EndsOnTheSameFrameAsAnUnpacedRun) {
    DosBox dos;
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    dos.run(
        "set LENS_FRAMES=20\n"
        "LENS.COM\n");

    Bytes linux_screenshot;
    ASSERT_NO_FATAL_FAILURE(shipped_linux_screenshot(20, &linux_screenshot));
    EXPECT_TRUE(read_file(dos.drive / "SCREEN.BMP") == linux_screenshot);
}

// TICKS.COM writes the BIOS's tick count (0040:006Ch, 18.2 a second in emulated time) to TICKS.BIN:
//   mov ah, 3Ch / xor cx, cx / mov dx, 125h / int 21h / mov bx, ax / push ds / mov ax, 40h /
//   mov ds, ax / mov dx, 6Ch / mov cx, 4 / mov ah, 40h / int 21h / pop ds / mov ah, 3Eh /
//   int 21h / mov ax, 4C00h / int 21h / db 'TICKS.BIN', 0
const Bytes TICKS_COM = {0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x25, 0x01, 0xCD, 0x21, 0x89, 0xC3, 0x1E,
                         0xB8, 0x40, 0x00, 0x8E, 0xD8, 0xBA, 0x6C, 0x00, 0xB9, 0x04, 0x00, 0xB4,
                         0x40, 0xCD, 0x21, 0x1F, 0xB4, 0x3E, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD,
                         0x21, 'T',  'I',  'C',  'K',  'S',  '.',  'B',  'I',  'N',  0x00};

// At a setting where a frame takes longer than the retrace's 14.3 ms but less than two timer
// rounds (about 33 frames a second), the paced run takes no longer than the unpaced one, give or
// take 5 %: a late frame goes on at once. Both are timed in emulated time (the BIOS's ticks), which
// a fixed cycles setting ties to the instructions run, not to the host's speed.
TEST(DosPace, LosesNothingOnAMachineTooSlowForTheRetrace) {
    constexpr DosMachine slow_pc = {16, "", "core=normal\ncycles=fixed 3500\n"};
    DosBox dos;
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    write_file(dos.drive / "TICKS.COM", TICKS_COM);
    auto timed = [](const std::string& name) {
        return "TICKS.COM\nren TICKS.BIN " + name + "1.BIN\nLENS.COM\nTICKS.COM\nren TICKS.BIN " +
               name + "2.BIN\n";
    };
    dos.run("set LENS_FRAMES=140\n" + timed("PACED") + UNPACED + timed("UNPACED"), slow_pc);

    auto ticks = [&](const std::string& name) {
        auto at = [&](const char* n) {
            Bytes b = read_file(dos.drive / (name + n + ".BIN"));
            EXPECT_EQ(b.size(), 4u) << name;
            return b.size() == 4 ? int64_t{b[0]} | int64_t{b[1]} << 8 | int64_t{b[2]} << 16 |
                                       int64_t{b[3]} << 24
                                 : 0;
        };
        return at("2") - at("1");
    };
    int64_t paced = ticks("PACED");
    int64_t unpaced = ticks("UNPACED");
    EXPECT_GT(unpaced, 40) << "140 frames at about 33 a second take 4 s";
    EXPECT_LE(paced * 100, unpaced * 105) << paced << " ticks paced, " << unpaced << " unpaced";
}

// A real press, through DOSBox's window and its mouse driver, ends an animation that has no frame
// limit; the screenshot shows the lens over the picture, in the picture's colours.
TEST(DosWindow, APressEndsTheAnimationAndTheScreenshotIsWritten) {
    DosBox dos;
    Bytes picture = pattern_picture();
    write_file(dos.drive / "DEFAULT.BMP", picture);
    XServer x(800, 600);
    std::unique_ptr<Process> dosbox = dos.start("LENS.COM\n", x.environment());
    std::string window = x.wait_for_window(*dosbox);
    ASSERT_FALSE(window.empty()) << dosbox->err();

    // Long enough for the program to be well into its animation, which nothing else ends.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(dosbox->running());
    EXPECT_FALSE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
    x.tool({"xdotool", "mousemove", "--window", window, "320", "200"});
    x.tool({"xdotool", "mousedown", "1"});
    std::this_thread::sleep_for(250ms);
    x.tool({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(dosbox->wait(30s)) << "the press did not end the run";

    Bytes screenshot = read_file(dos.drive / "SCREEN.BMP");
    ASSERT_EQ(screenshot.size(), SCREENSHOT_BYTES);
    constexpr size_t COLOUR_TABLE = 54;
    EXPECT_TRUE(std::equal(picture.begin() + COLOUR_TABLE, picture.begin() + BMP_HEADERS,
                           screenshot.begin() + COLOUR_TABLE))
        << "the colour table is the picture's";
    EXPECT_FALSE(
        std::equal(picture.begin() + BMP_HEADERS, picture.end(), screenshot.begin() + BMP_HEADERS))
        << "the lens is drawn";
}

// ---- Under the memory managers DOS users load

// The real managers and probes the tests borrow (never part of the project): LENS_DOS_HOSTS, or
// ../shared/dos-hosts beside the source tree.
std::filesystem::path dos_hosts() {
    const char* named = std::getenv("LENS_DOS_HOSTS");
    return named && *named ? std::filesystem::path(named)
                           : std::filesystem::path(LENS_SOURCE_DIR) / ".." / "shared" / "dos-hosts";
}

#define SKIP_WITHOUT_DOS_HOSTS()                                                                  \
    if (!std::filesystem::exists(dos_hosts() / "JEMM386.EXE")) {                                  \
        GTEST_SKIP() << "no DOS memory managers at " << dos_hosts()                               \
                     << " (set LENS_DOS_HOSTS to the folder that holds JEMM386.EXE and probes/)"; \
    }

void copy_from_hosts(const DosBox& dos, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::filesystem::copy_file(dos_hosts() / name,
                                   dos.drive / std::filesystem::path(name).filename());
    }
}

// The Linux build's screenshot of `name` (made by `make`) after `frames` frames, once per picture.
const Bytes& linux_screenshot_of(const char* name, Bytes (*make)(), int frames) {
    static std::map<std::string, Bytes> made;
    std::string key = std::string(name) + "@" + std::to_string(frames);
    auto found = made.find(key);
    if (found != made.end()) {
        return found->second;
    }
    ScratchDir folder;
    write_file(folder / name, make());
    RunResult result =
        run({LENS_EXE, "--headless", "--frames", std::to_string(frames), name}, folder.path());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return made[key] = read_file(folder / "screen.bmp");
}

struct ManagerCase {
    const char* name;
    DosMachine machine;
    const char* load;    // the autoexec lines that load the manager
    const char* loaded;  // what it says once loaded
    const char* device;  // the EMM device name the probe reads
    const char* memory;  // what the probes show of the manager's memory
};

void PrintTo(const ManagerCase& c, std::ostream* out) {
    *out << c.name;
}

class DosManager : public ::testing::TestWithParam<ManagerCase> {};

// The shipped picture, 1024 x 768 and 4096 x 4096 under a real VCPI server, each to the Linux
// run's screenshot; the server's free pages, the XMS driver's free memory and DOS's MEM report
// the same after the three runs as before them.
TEST_P(DosManager, RunsEachPictureToTheLinuxScreenshotAndGivesTheMemoryBack) {
    SKIP_WITHOUT_DOS_HOSTS();
    const ManagerCase& c = GetParam();
    constexpr int frames = 148;
    DosBox dos;
    copy_from_hosts(dos, {"JEMM386.EXE", "JEMMEX.EXE", "probes/VCPICHK.COM", "probes/XMSCHK.COM"});
    struct Run {
        const char* dos_name;
        Bytes (*make)();
    };
    const Run runs[] = {{"DEFAULT.BMP", shipped_picture},
                        {"P1024.BMP", picture_1024x768},
                        {"P4096.BMP", picture_4096x4096}};
    write_text(dos.drive / "KEY.TXT", "\r\n");
    std::string commands = std::string(c.load) + " > LOAD.TXT\n" +
                           "VCPICHK > VCPI1.TXT\nXMSCHK > XMS1.TXT\nmem > MEM1.TXT\n" + UNPACED +
                           "set LENS_FRAMES=" + std::to_string(frames) + "\n";
    for (size_t i = 0; i < std::size(runs); ++i) {
        write_file(dos.drive / runs[i].dos_name, runs[i].make());
        std::string n = std::to_string(i);
        commands += std::string("LENS.COM ") + runs[i].dos_name + " > OUT" + n +
                    ".TXT < KEY.TXT\nif errorlevel 1 echo not 0 > STATUS" + n +
                    ".TXT\nren SCREEN.BMP SHOT" + n + ".BMP\n";
    }
    commands += "VCPICHK > VCPI2.TXT\nXMSCHK > XMS2.TXT\nmem > MEM2.TXT\n";
    dos.run(commands, c.machine);

    std::string load = read_text(dos.drive / "LOAD.TXT");
    ASSERT_NE(load.find(c.loaded), std::string::npos) << load;
    std::string vcpi = read_text(dos.drive / "VCPI1.TXT");
    EXPECT_NE(vcpi.find("V86 mode"), std::string::npos) << vcpi;
    EXPECT_NE(vcpi.find(std::string("device name '") + c.device + "'"), std::string::npos) << vcpi;
    EXPECT_NE(vcpi.find("VCPI present"), std::string::npos) << vcpi;
    EXPECT_NE((vcpi + read_text(dos.drive / "XMS1.TXT")).find(c.memory), std::string::npos);
    for (size_t i = 0; i < std::size(runs); ++i) {
        std::string n = std::to_string(i);
        SCOPED_TRACE(runs[i].dos_name);
        EXPECT_EQ(read_text(dos.drive / ("OUT" + n + ".TXT")), "");
        EXPECT_EQ(read_text(dos.drive / ("STATUS" + n + ".TXT")), "") << "the exit status is 0";
        ASSERT_TRUE(std::filesystem::exists(dos.drive / ("SHOT" + n + ".BMP")));
        EXPECT_TRUE(read_file(dos.drive / ("SHOT" + n + ".BMP")) ==
                    linux_screenshot_of(runs[i].dos_name, runs[i].make, frames))
            << "the DOS screenshot differs from the Linux one";
    }
    EXPECT_EQ(read_text(dos.drive / "VCPI2.TXT"), vcpi) << "the server's free pages";
    EXPECT_EQ(read_text(dos.drive / "XMS2.TXT"), read_text(dos.drive / "XMS1.TXT"));
    EXPECT_EQ(read_text(dos.drive / "MEM2.TXT"), read_text(dos.drive / "MEM1.TXT"));
}

// Jemm386 over DOSBox's XMS driver (which gives it no handle array) keeps half the memory as its
// own pool and leaves the rest to XMS: the program takes the pool's pages, the larger. JemmEx with
// its own XMS driver shares one memory between the two, its free pages a little ahead. With
// NOEMS the manager's device is EMMQXXX0 and VCPI still answers; with a larger pool (MIN=) XMS
// keeps too little for the large picture.
constexpr DosMachine JEMM_PC = {48, "xms=true\nems=false\n"};
constexpr DosMachine JEMMEX_PC = {32, "xms=false\nems=false\n"};

INSTANTIATE_TEST_SUITE_P(
    Managers, DosManager,
    ::testing::Values(ManagerCase{"jemm386_over_xms", JEMM_PC, "JEMM386.EXE LOAD", "Jemm386 loaded",
                                  "EMMXXXX0", "largest free block"},
                      ManagerCase{"jemmex", JEMMEX_PC, "JEMMEX.EXE LOAD", "JemmEx loaded",
                                  "EMMXXXX0", "largest free block"},
                      ManagerCase{"jemm386_noems", JEMM_PC, "JEMM386.EXE LOAD NOEMS",
                                  "Jemm386 loaded", "EMMQXXX0", "largest free block"},
                      ManagerCase{"jemm386_pages", JEMM_PC, "JEMM386.EXE LOAD MIN=40000",
                                  "Jemm386 loaded", "EMMXXXX0", "free 4K pages 10000"}),
    [](const ::testing::TestParamInfo<ManagerCase>& param_info) { return param_info.param.name; });

// ---- Under a DPMI host

struct DpmiCase {
    const char* name;
    const char* load;  // what loads before the host
};

void PrintTo(const DpmiCase& c, std::ostream* out) {
    *out << c.name;
}

// The host's free memory as the probe, one of its clients, reads it (function 0500h): the line
// with the largest free block and the free pages, and the free pages alone.
std::string dpmi_free_line(const std::string& probe) {
    std::smatch line;
    return std::regex_search(probe, line, std::regex("AX=0500h:[^\r\n]*")) ? line.str() : "";
}

long dpmi_free_pages(const std::string& probe) {
    std::smatch pages;
    return std::regex_search(probe, pages, std::regex("free pages ([0-9]+)"))
               ? std::stol(pages[1].str())
               : -1;
}

class DosDpmiHost : public ::testing::TestWithParam<DpmiCase> {};

// HDPMI32 alone, and as a VCPI client of Jemm386 (the common real stack): the program runs as
// the host's client, the shipped picture, 1024 x 768 and 4096 x 4096 each to the Linux run's
// screenshot. The host keeps a few pages after its first client at the image's address (its own
// tables for that span; over Jemm386 also 1 KB of conventional memory) and nothing after the later
// ones: its free memory and DOS's MEM report are the same after the last run as after the first.
// (HDPMI32 also takes back what a client leaves at its end, so this shows the host whole, not
// which of the two gave the block back.)
TEST_P(DosDpmiHost, RunsEachPictureToTheLinuxScreenshotAndGivesTheMemoryBack) {
    SKIP_WITHOUT_DOS_HOSTS();
    const DpmiCase& c = GetParam();
    constexpr int frames = 148;
    constexpr long PAGES_THE_HOST_KEEPS = 16;
    DosBox dos;
    copy_from_hosts(dos, {"JEMM386.EXE", "HDPMI32.EXE", "probes/DPMICHK.COM"});
    struct Run {
        const char* dos_name;
        Bytes (*make)();
    };
    const Run runs[] = {{"DEFAULT.BMP", shipped_picture},
                        {"P1024.BMP", picture_1024x768},
                        {"P4096.BMP", picture_4096x4096}};
    std::string commands = std::string(c.load) +
                           "HDPMI32.EXE -r > LOAD.TXT\nDPMICHK > DPMI0.TXT\n" + UNPACED +
                           "set LENS_FRAMES=" + std::to_string(frames) + "\n";
    for (size_t i = 0; i < std::size(runs); ++i) {
        write_file(dos.drive / runs[i].dos_name, runs[i].make());
        std::string n = std::to_string(i);
        commands += std::string("LENS.COM ") + runs[i].dos_name + " > OUT" + n +
                    ".TXT\nif errorlevel 1 echo not 0 > STATUS" + n + ".TXT\nren SCREEN.BMP SHOT" +
                    n + ".BMP\n";
        if (i == 0) {
            commands += "DPMICHK > DPMI1.TXT\nmem > MEM1.TXT\n";
        }
    }
    commands += "DPMICHK > DPMI2.TXT\nmem > MEM2.TXT\n";
    dos.run(commands, JEMM_PC);

    ASSERT_NE(read_text(dos.drive / "LOAD.TXT").find("HDPMI32 now resident"), std::string::npos);
    std::string before = read_text(dos.drive / "DPMI0.TXT");
    ASSERT_NE(before.find("32-bit clients: y"), std::string::npos) << before;
    for (size_t i = 0; i < std::size(runs); ++i) {
        std::string n = std::to_string(i);
        SCOPED_TRACE(runs[i].dos_name);
        EXPECT_EQ(read_text(dos.drive / ("OUT" + n + ".TXT")), "");
        EXPECT_EQ(read_text(dos.drive / ("STATUS" + n + ".TXT")), "") << "the exit status is 0";
        ASSERT_TRUE(std::filesystem::exists(dos.drive / ("SHOT" + n + ".BMP")));
        EXPECT_TRUE(read_file(dos.drive / ("SHOT" + n + ".BMP")) ==
                    linux_screenshot_of(runs[i].dos_name, runs[i].make, frames))
            << "the DOS screenshot differs from the Linux one";
    }
    std::string after_first = read_text(dos.drive / "DPMI1.TXT");
    std::string after_last = read_text(dos.drive / "DPMI2.TXT");
    ASSERT_NE(dpmi_free_line(before), "") << before;
    EXPECT_EQ(dpmi_free_line(after_last), dpmi_free_line(after_first));
    EXPECT_GE(dpmi_free_pages(after_first), dpmi_free_pages(before) - PAGES_THE_HOST_KEEPS)
        << before << after_first;
    EXPECT_EQ(read_text(dos.drive / "MEM2.TXT"), read_text(dos.drive / "MEM1.TXT"));
}

INSTANTIATE_TEST_SUITE_P(Hosts, DosDpmiHost,
                         ::testing::Values(DpmiCase{"hdpmi32", ""},
                                           DpmiCase{"hdpmi32_over_jemm386", "JEMM386.EXE LOAD\n"}),
                         [](const ::testing::TestParamInfo<DpmiCase>& param_info) {
                             return param_info.param.name;
                         });

struct DpmiRefusalCase {
    const char* name;
    DosMachine machine;
    const char* load;  // the lines that load the host and start the program
    const char* line;  // the refusal, a regular expression
};

void PrintTo(const DpmiRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class DosDpmiRefusal : public ::testing::TestWithParam<DpmiRefusalCase> {};

// A host that cannot serve is refused in one line with its figures, status 1, before the screen
// changes: one without DPMI 1.0's memory functions, as a DPMI 0.9 host such as a Windows DOS box
// (HDPMI32 3.18 with -m; 3.19 keeps function 0504h under -m), and one with too little memory
// (HDPMI32 with DOS's memory as its pool, HDPMI=2, on a PC of 1 MB, the program loaded 64 KB
// high).
TEST_P(DosDpmiRefusal, RefusesAHostThatCannotServeInOneLine) {
    SKIP_WITHOUT_DOS_HOSTS();
    const DpmiRefusalCase& c = GetParam();
    DosBox dos;
    copy_from_hosts(dos, {"HDPMI32.EXE", "HDPMI318.EXE"});
    write_file(dos.drive / "DEFAULT.BMP", shipped_picture());
    write_file(dos.drive / "TEXTSCR.COM", TEXT_SCREEN_COM);
    dos.run(UNPACED + "set LENS_FRAMES=3\n" + c.load +
                "\nif errorlevel 1 echo refused > REFUSED.TXT\nTEXTSCR.COM\n",
            c.machine);
    ASSERT_NE(read_text(dos.drive / "LOAD.TXT").find("now resident"), std::string::npos);
    EXPECT_EQ(read_text(dos.drive / "REFUSED.TXT"), "refused\r\n");
    EXPECT_FALSE(std::filesystem::exists(dos.drive / "SCREEN.BMP"));
    std::string screen = text_screen(dos);
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(screen, figures, std::regex(c.line))) << screen;
    if (figures.size() == 3) {
        EXPECT_GT(std::stol(figures[1].str()), std::stol(figures[2].str()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, DosDpmiRefusal,
    ::testing::Values(
        DpmiRefusalCase{"without_dpmi_1_0_memory", JEMM_PC,
                        "HDPMI318.EXE -r -m > LOAD.TXT\ncls\nLENS.COM",
                        "lens: the DPMI host \\(DPMI 0\\.90\\) gives no memory at 4 MB, where the "
                        "program runs \\(function 0504h: unsupported\\); start it from plain DOS"},
        DpmiRefusalCase{"too_little_memory", DosMachine{1, "xms=true\nems=false\n"},
                        "set HDPMI=2\nHDPMI32.EXE -r > LOAD.TXT\nloadfix -64\ncls\nLENS.COM",
                        "lens: needs ([0-9]+) KB of the DPMI host's memory; ([0-9]+) KB free"}),
    [](const ::testing::TestParamInfo<DpmiRefusalCase>& param_info) {
        return param_info.param.name;
    });

// ---- FreeDOS on QEMU's PC

// The floppy's files and what mtools does with them.
void mtools(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
    RunResult result = run(argv, folder);
    ASSERT_EQ(result.exit_status, 0) << argv[0] << ": " << result.err;
}

bool on_floppy(const std::filesystem::path& image, const std::string& name) {
    return run({"/usr/bin/mdir", "-i", image.string(), "::/" + name}, image.parent_path())
               .exit_status == 0;
}

// FreeDOS booted from the shared floppy in QEMU, with JemmEx in CONFIG.SYS (XMS and VCPI from one
// driver) and CuteMouse: the shipped picture from the floppy, 1024 x 768 and 4096 x 4096 from a
// second disk (QEMU's FAT view of a folder) each give the Linux run's screenshot; JemmEx reports
// as many free pages and XMS memory after the runs as before them. QEMU's retrace bit flips at
// every read, so the timer alone holds the paced run to 70 frames a second: 140 frames take at
// least 139 frames' time, 36 of the BIOS's ticks (they took 6 when the pace trusted the retrace).
TEST(DosFreeDos, RunsUnderJemmExAndCuteMouseInQemuToTheLinuxScreenshots) {
    SKIP_WITHOUT_DOS_HOSTS();
    std::filesystem::path floppy = dos_hosts() / "freedos" / "freedos722.img";
    ASSERT_TRUE(std::filesystem::exists(floppy)) << floppy;
    ASSERT_TRUE(std::filesystem::exists(QEMU_EXE)) << "tools/install-deps installs QEMU";
    constexpr int frames = 148;
    ScratchDir work;
    std::filesystem::path image = work / "fd.img";
    std::filesystem::copy_file(floppy, image);
    std::filesystem::permissions(image, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_directory(work / "disk");
    write_file(work / "disk" / "P1024.BMP", picture_1024x768());
    write_file(work / "disk" / "P4096.BMP", picture_4096x4096());
    write_file(work / "DEFAULT.BMP", shipped_picture());
    write_file(work / "TICKS.COM", TICKS_COM);
    write_text(work / "KEY.TXT", "\r\n");
    write_text(work / "CONFIG.SYS", dos_text("DEVICE=A:\\JEMMEX.EXE\nFILES=20\n"
                                             "SHELL=A:\\COMMAND.COM /E:512 /P\n"));
    std::string autoexec =
        "@echo off\nCTMOUSE.EXE > MOUSE.TXT\nVCPICHK > VCPI1.TXT\n"
        "XMSCHK > XMS1.TXT\nset LENS_FRAMES=140\nTICKS.COM\n"
        "ren TICKS.BIN PACED1.BIN\nLENS.COM < KEY.TXT\nTICKS.COM\n"
        "ren TICKS.BIN PACED2.BIN\ndel SCREEN.BMP\nset LENS_FPS=0\n"
        "set LENS_FRAMES=" +
        std::to_string(frames) + "\n";
    const char* pictures[] = {"DEFAULT.BMP", "C:\\P1024.BMP", "C:\\P4096.BMP"};
    for (size_t i = 0; i < std::size(pictures); ++i) {
        std::string n = std::to_string(i);
        autoexec += std::string("LENS.COM ") + pictures[i] + " < KEY.TXT > OUT" + n +
                    ".TXT\nif errorlevel 1 echo not 0 > STATUS" + n + ".TXT\nren SCREEN.BMP SHOT" +
                    n + ".BMP\n";
    }
    autoexec += "VCPICHK > VCPI2.TXT\nXMSCHK > XMS2.TXT\necho done > DONE.TXT\n";
    write_text(work / "AUTOEXEC.BAT", dos_text(autoexec));
    std::filesystem::copy_file(DOS_LENS_COM, work / "LENS.COM");
    mtools({"/usr/bin/mdel", "-i", image.string(), "::/WORDLOS.COM"}, work.path());
    mtools({"/usr/bin/mcopy", "-o", "-i", image.string(), "CONFIG.SYS", "AUTOEXEC.BAT", "KEY.TXT",
            "LENS.COM", "DEFAULT.BMP", "TICKS.COM", (dos_hosts() / "JEMMEX.EXE").string(),
            (dos_hosts() / "freedos" / "CTMOUSE.EXE").string(),
            (dos_hosts() / "probes" / "VCPICHK.COM").string(),
            (dos_hosts() / "probes" / "XMSCHK.COM").string(), "::"},
           work.path());

    {
        // Nothing ends the machine from inside: it is stopped once AUTOEXEC has written its last
        // file, or after a minute and a half.
        Process qemu({QEMU_EXE, "-drive", "file=fd.img,format=raw,if=floppy", "-drive",
                      "file=fat:rw:disk,format=vvfat,if=ide,index=0", "-boot", "a", "-m", "32",
                      "-display", "none", "-no-reboot"},
                     work.path());
        auto deadline = std::chrono::steady_clock::now() + 90s;
        while (!on_floppy(image, "DONE.TXT") && std::chrono::steady_clock::now() < deadline &&
               qemu.running()) {
            std::this_thread::sleep_for(250ms);
        }
    }
    ASSERT_TRUE(on_floppy(image, "DONE.TXT")) << "AUTOEXEC did not end within 90 s";
    ScratchDir results;
    mtools({"/usr/bin/mcopy", "-n", "-i", image.string(), "::/*.TXT", "::/*.BIN", "::/SHOT*.BMP",
            results.path().string()},
           work.path());

    EXPECT_NE(read_text(results / "MOUSE.TXT").find("CuteMouse"), std::string::npos);
    std::string vcpi = read_text(results / "VCPI1.TXT");
    EXPECT_NE(vcpi.find("V86 mode"), std::string::npos) << vcpi;
    EXPECT_NE(vcpi.find("VCPI present"), std::string::npos) << vcpi;
    EXPECT_EQ(read_text(results / "VCPI2.TXT"), vcpi) << "JemmEx's free pages";
    EXPECT_EQ(read_text(results / "XMS2.TXT"), read_text(results / "XMS1.TXT"));
    Bytes before = read_file(results / "PACED1.BIN");
    Bytes after = read_file(results / "PACED2.BIN");
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(after.size(), 4u);
    auto ticks = [](const Bytes& b) {
        return int64_t{b[0]} | int64_t{b[1]} << 8 | int64_t{b[2]} << 16 | int64_t{b[3]} << 24;
    };
    EXPECT_GE(ticks(after) - ticks(before), 35) << "140 paced frames at no more than 70 a second";
    Bytes (*makers[])() = {shipped_picture, picture_1024x768, picture_4096x4096};
    const char* linux_names[] = {"DEFAULT.BMP", "P1024.BMP", "P4096.BMP"};
    for (size_t i = 0; i < std::size(pictures); ++i) {
        SCOPED_TRACE(pictures[i]);
        std::string n = std::to_string(i);
        EXPECT_EQ(read_text(results / ("OUT" + n + ".TXT")), "");
        EXPECT_EQ(read_text(results / ("STATUS" + n + ".TXT")), "") << "the exit status is 0";
        EXPECT_TRUE(read_file(results / ("SHOT" + n + ".BMP")) ==
                    linux_screenshot_of(linux_names[i], makers[i], frames))
            << "the DOS screenshot differs from the Linux one";
    }
}

}  // namespace
