// The serial PTZ keyboard on a pseudo-terminal, its parameter line and file,
// and the keyboard settings page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "RecordingPtzHost.h"
#include "app/AppSettings.h"
#include "platform/StringTable.h"
#include "ptz/KbConfig.h"
#include "ptz/KeyboardParams.h"
#include "ptz/PTZKeyboardCtrl.h"
#include "support/WaitFor.h"

namespace fs = std::filesystem;

namespace {

// Owns one directory for the life of a test: the destructor removes it with everything inside. A
// copy would name the same directory and delete it as soon as the copy dies, so hold it as a
// member or a local and pass it by reference.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the unique name over the six X's in place, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/ptzkb-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string Dir() const { return path.string() + "/"; }
    // A missing file reads as an empty string, because the iterator of a stream that failed to
    // open is already at its end. A test that compares with a full line then fails on the
    // comparison and not on an exception.
    std::string Read(const char* name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // text is in the file before the next line runs, and an earlier, longer text is truncated
    // away.
    void Write(const char* name, const std::string& text) const { std::ofstream(path / name, std::ios::binary) << text; }
};

// Two lower-case digits for each byte, high half first: 0x3F gives "3f". The length is therefore
// twice the byte count, which the waiting test further down relies on.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// The data of a trans command text.
std::string DataOf(const std::string& text)
{
    const std::string open = "<data>", close = "</data>";
    const std::size_t a = text.find(open), b = text.find(close);
    // The length is what lies between the tags: for "<data>ff01</data>" a is 0 and b is 10, so 10
    // - 0 - 6 leaves 4 characters. A text without both tags gives "?", which is no hex digit and
    // so can't be mistaken for data.
    return a == std::string::npos || b == std::string::npos ? "?" : text.substr(a + open.size(), b - a - open.size());
}

// StopBits holds ten times the number of stop bits, so that 15 can stand for 1.5 in a whole
// number. The line has no newline at its end, and the tests compare the file with it exactly.
const char kLine[] = "Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE";

}  // namespace

TEST(KeyboardParams, ParsingByPosition)
{
    struct Case {
        const char* line;
        bool ok;
        // StopBits 10, 15 and 20 become the codes 0, 1 and 2. The parity words are matched with
        // their case, so "even" falls back to 0 like NONE, and an unknown flow word falls back to
        // no flow control. In the rows that are refused these three values are fillers that
        // nothing compares.
        int stop, parity, flow;
    } cases[] = {
        {kLine, true, 0, 0, kb::kFlowNone},
        {"Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=15,Verify=ODD,FlowControl=HARDWARE", true, 1, 1,
         kb::kFlowHardware},
        {"Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=20,Verify=MARK,FlowControl=SOFTWARE", true, 2, 3,
         kb::kFlowSoftware},
        {"A=1,B=3,C=9600,D=8,E=10,F=SPACE,G=x", true, 0, 4, kb::kFlowNone},   // names are not read
        {"Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=10,Verify=even,FlowControl=NONE", true, 0, 0, 0},
        {"Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE", false, 0, 0, 0},
        {"Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits,Verify=NONE,FlowControl=NONE", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        kb::Params p;
        int count = 0;
        EXPECT_EQ(c.ok, kb::ParseParams(c.line, p, &count)) << c.line;
        // After a refusal the contents of p are not part of what is tested. The two refused rows
        // show the two causes: six fields where seven are needed, and a field without its equals
        // sign.
        if (!c.ok)
            continue;
        EXPECT_EQ(1, p.enable);
        EXPECT_EQ(3, p.comPort);
        EXPECT_EQ(c.stop, p.stopCode) << c.line;
        EXPECT_EQ(c.parity, p.parity) << c.line;
        EXPECT_EQ(c.flow, p.flow) << c.line;
    }
    // The controller has no sink and a folder that does not exist, so what it accepts and gives
    // back here can come only from memory. The refused line goes first, and the text read back
    // must be the accepted one, character for character.
    CPTZKeyboardCtrl ctrl({}, "/nonexistent/");
    EXPECT_EQ(-1, ctrl.SetKeyboardParams("Switch=1,COMPort=3,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE"));
    EXPECT_EQ(0, ctrl.SetKeyboardParams(kLine));
    std::string kept;
    ctrl.GetKeyboardParams(kept);
    EXPECT_EQ(kLine, kept);
    EXPECT_EQ(1, ctrl.StartHandleKCMsg());   // no file: nothing starts
    EXPECT_FALSE(ctrl.IsRunning());

    // The page's reading format cuts long values.
    kb::PageValues v;
    // Numbers lose their leading zeros here, 007 giving 7. The Verify text stops after nine
    // characters, so SOMETHINGLONG becomes SOMETHING, while the eight of HARDWARE fit.
    ASSERT_TRUE(kb::ReadPageValues(
        "Switch=0,COMPort=007,BandRate=115200,DataBits=8,StopBits=10,Verify=SOMETHINGLONG,FlowControl=HARDWARE", v));
    EXPECT_EQ(7, v.comPort);
    EXPECT_EQ("SOMETHING", v.verify);
    EXPECT_EQ("HARDWARE", v.flow);
}

TEST(KeyboardFrames, SplitIntoPiecesOfSixteen)
{
    // Each byte equals its own index, so a lost, doubled or swapped piece changes the joined hex
    // text.
    std::vector<std::uint8_t> bytes(48);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    struct Case {
        int n;
        // The short piece comes first, not last: 20 bytes split into 4 and 16, and 33 into 1, 16
        // and 16. An exact multiple such as 48 has no short piece at all.
        std::vector<int> sizes;
    } cases[] = {{7, {7}}, {16, {16}}, {20, {4, 16}}, {33, {1, 16, 16}}, {48, {16, 16, 16}}};
    for (const Case& c : cases) {
        const std::vector<KEYBOARD_FRAME> frames = CPTZKeyboardCtrl::SplitFrames(bytes.data(), c.n);
        std::vector<int> sizes;
        std::string all;
        for (const KEYBOARD_FRAME& f : frames) {
            sizes.push_back(f.nSize);
            all += DataOf(f.text);
        }
        EXPECT_EQ(c.sizes, sizes) << c.n;
        // Sizes alone would not show a wrong order, so the data of the pieces is joined and
        // compared with the input bytes.
        EXPECT_EQ(Hex({bytes.begin(), bytes.begin() + c.n}), all) << c.n;
    }
    const std::uint8_t seven[] = {0xFF, 0x01, 0x00, 0x08, 0x00, 0x3F, 0x48};
    // This fixes the whole frame text, including the newlines between the elements and none at the
    // end. at(0) throws if no frame came back, which fails the test instead of reading past the
    // vector.
    EXPECT_STREQ("<xml>\n<cmd>trans</cmd>\n<data>ff010008003f48</data>\n</xml>",
                 CPTZKeyboardCtrl::SplitFrames(seven, 7).at(0).text);
}

// The test plays the keyboard by writing to the master end, and the controller opens the slave end
// by name. The test keeps its own slave descriptor too, because line settings belong to the
// terminal and can be read through either descriptor. A controller made in a test body is
// destroyed before TearDown closes both ends.
class KeyboardPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[256] = {};
        // The null settings leave the new terminal with its defaults, in which line editing is on.
        // WaitConfigured depends on that: it takes the disappearance of ICANON as the sign that
        // the reader has done its set-up.
        ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
        slaveName = name;
    }
    void TearDown() override
    {
        ::close(master);
        ::close(slave);
    }
    // True once the reader has set the line up (raw: no line editing).
    bool WaitConfigured()
    {
        return testsupport::WaitFor([&] {
            termios t{};
            return tcgetattr(slave, &t) == 0 && !(t.c_lflag & ICANON);
        });
    }
    // The order matters: the file must exist before the start, since without one nothing starts,
    // and the device override must be in place so that the pseudo-terminal is opened and not the
    // port of COMPort=1.
    std::unique_ptr<CPTZKeyboardCtrl> Start(const std::string& flow)
    {
        dir.Write(kb::kParamsFileName,
                  "Switch=1,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=" + flow);
        auto ctrl = std::make_unique<CPTZKeyboardCtrl>(
            [this](const std::string& text) {
                // The sink appends while the test body reads the same vector, so both sides take
                // mu.
                std::lock_guard<std::mutex> lock(mu);
                texts.push_back(text);
            },
            dir.Dir());
        ctrl->SetDeviceOverride(slaveName);
        // This has to be EXPECT: an ASSERT returns without a value, which does not compile in a
        // function that returns the controller.
        EXPECT_EQ(0, ctrl->StartHandleKCMsg());
        return ctrl;
    }
    // Takes mu itself, and the mutex is not recursive, so a caller must not hold it already.
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(mu);
        std::string all;
        for (const std::string& t : texts)
            all += DataOf(t);
        return all;
    }

    TempDir dir;
    int master = -1, slave = -1;
    std::string slaveName;
    std::mutex mu;
    std::vector<std::string> texts;
};

TEST_F(KeyboardPty, FramesReachTheSinkInOrderWithEveryByte)
{
    auto ctrl = Start("NONE");
    // Writing earlier would put the bytes through line editing, which holds them back until a
    // newline and acts on control characters.
    ASSERT_TRUE(WaitConfigured());
    termios t{};
    tcgetattr(slave, &t);
    EXPECT_FALSE(t.c_iflag & IXON);   // 0x11 and 0x13 are data, not flow control

    // Frames of the serial PTZ protocol whose bytes hold 0x11 and 0x13.
    const std::vector<std::uint8_t> frames = {0xFF, 0x01, 0x00, 0x11, 0x13, 0x00, 0x25,
                                              0xFF, 0x01, 0x13, 0x00, 0x11, 0x00, 0x25,
                                              0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
    std::vector<std::uint8_t> sent;
    for (int round = 0; round < 3; ++round) {
        // One round is 21 bytes, so three rounds make 63 bytes or 126 hex digits. How the reads
        // cut this stream is left open; only the joined data counts.
        ASSERT_EQ(static_cast<ssize_t>(frames.size()), ::write(master, frames.data(), frames.size()));
        sent.insert(sent.end(), frames.begin(), frames.end());
    }
    // Waiting for at least the expected length, not the exact one, lets surplus bytes end the
    // wait, and the comparison below then reports them.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Received().size() >= Hex(sent).size(); }));
    EXPECT_EQ(Hex(sent), Received());
    {
        // The reader is still running at this point, hence the lock. The limit of 32 hex digits is
        // one piece of 16 bytes.
        std::lock_guard<std::mutex> lock(mu);
        for (const std::string& text : texts)
            EXPECT_LE(DataOf(text).size(), 32u);
    }
    ctrl->StopHandleKBMsg();
    EXPECT_FALSE(ctrl->IsRunning());
}

TEST_F(KeyboardPty, FlowControlFollowsTheSetting)
{
    struct Case {
        const char* flow;
        bool ixon;
        bool crtscts;
    } cases[] = {{"SOFTWARE", true, false}, {"HARDWARE", false, true}, {"NONE", false, false}};
    for (const Case& c : cases) {
        // Start from a line with line editing so that the reader's set-up shows.
        termios t{};
        tcgetattr(slave, &t);
        // The round before left the terminal raw. Without turning line editing on again,
        // WaitConfigured would succeed at once on the old settings and the flags would be read too
        // early.
        t.c_lflag |= ICANON;
        tcsetattr(slave, TCSANOW, &t);
        auto ctrl = Start(c.flow);
        ASSERT_TRUE(WaitConfigured()) << c.flow;
        tcgetattr(slave, &t);
        EXPECT_EQ(c.ixon, (t.c_iflag & IXON) != 0) << c.flow;
        EXPECT_EQ(c.crtscts, (t.c_cflag & CRTSCTS) != 0) << c.flow;
        ctrl->StopHandleKBMsg();
    }
}

TEST_F(KeyboardPty, ApplyingParametersRewritesTheFileAndRestarts)
{
    auto ctrl = Start("NONE");
    ASSERT_TRUE(WaitConfigured());
    const std::string line = "Switch=1,COMPort=1,BandRate=4800,DataBits=7,StopBits=20,Verify=EVEN,FlowControl=NONE";
    // The controller is already running, so this covers the restart as well as the write. The file
    // must then equal the given line exactly, with nothing appended.
    EXPECT_EQ(0, ctrl->SetKeyboardControlParams(line));
    EXPECT_EQ(line, dir.Read(kb::kParamsFileName));
    EXPECT_TRUE(ctrl->IsRunning());
    EXPECT_EQ(-1, ctrl->SetKeyboardControlParams("Switch=1"));
    EXPECT_EQ(line, dir.Read(kb::kParamsFileName));   // a refused line is not written
    EXPECT_TRUE(ctrl->IsRunning());                     // but the keyboard starts again from the file
}

class KbConfigPage : public ::testing::Test {
protected:
    // Both globals outlive the page, so they are put back to 0 to keep one test's mode and switch
    // from reaching the next.
    void TearDown() override { g_nKbConfigMode = 0; g_nKbSwitch = 0; }
    TempDir dir;
    RecordingPtzHost host;
};

TEST_F(KbConfigPage, RoundTripsAndChecks)
{
    const std::string line =
        "Switch=1,COMPort=3,BandRate=19200,DataBits=7,StopBits=15,Verify=EVEN,FlowControl=HARDWARE";
    dir.Write(kb::kParamsFileName, line);
    // Set before the page is built, because the constructor picks the radio button from it: mode 1
    // shows as the "all" button.
    g_nKbConfigMode = 1;
    {
        CKbConfig page(&host, nullptr, dir.Dir());
        EXPECT_EQ(1, g_nKbSwitch);
        // The list runs against the file value: index 0 is enabled and writes Switch=1, index 1 is
        // disabled and writes Switch=0.
        EXPECT_EQ(0, page.m_cmbSwitch->currentIndex());
        EXPECT_EQ("3", page.m_editPort->text().toStdString());
        EXPECT_EQ("19200", page.m_cmbBaud->currentText().toStdString());
        EXPECT_EQ("1.5", page.m_cmbStopBits->currentText().toStdString());
        EXPECT_EQ(1, page.m_cmbFlow->currentIndex());   // hardware
        EXPECT_TRUE(page.m_radioAll->isChecked());
        page.OnBnClickedSave();
        EXPECT_EQ(line, dir.Read(kb::kParamsFileName));
        EXPECT_EQ((std::vector<QString>{LoadStr(261)}), host.messages);

        // "007" passes as 7 and is written as typed; the focus radio sets mode 0.
        page.m_editPort->setText("007");
        page.m_radioFocus->setChecked(true);
        page.OnBnClickedSave();
        // The comma in the searched text matters: it proves that the value ends there and was not
        // cut or extended.
        EXPECT_NE(std::string::npos, dir.Read(kb::kParamsFileName).find("COMPort=007,"));
        EXPECT_EQ(0, g_nKbConfigMode);

        // Out of range: message, the edit becomes 1, nothing written.
        for (const char* bad : {"0", "256", ""}) {
            host.Clear();
            // setText bypasses the validator of a line edit, so these values get as far as the
            // check made on saving. 0 and 256 lie just outside the range of 1 to 255.
            page.m_editPort->setText(bad);
            page.OnBnClickedSave();
            EXPECT_EQ((std::vector<QString>{LoadStr(277)}), host.messages) << bad;
            EXPECT_EQ("1", page.m_editPort->text().toStdString());
        }
        EXPECT_NE(std::string::npos, dir.Read(kb::kParamsFileName).find("COMPort=007,"));

        // Pasted text with letters is refused.
        page.m_editPort->clear();
        // insert, unlike setText, validates the result as typing or pasting does, and leaves the
        // edit unchanged when it is refused.
        page.m_editPort->insert("12a");
        EXPECT_EQ("", page.m_editPort->text().toStdString());

        // Disable with every list empty.
        page.m_cmbSwitch->setCurrentIndex(1);
        page.OnSelchangeSwitch();
        EXPECT_FALSE(page.m_cmbBaud->isEnabled());
        // Index -1 makes the current text empty. On saving, an empty number field is written as 0
        // and an empty word field as nothing after its equals sign, while the port is still
        // checked and kept.
        for (QComboBox* c : {page.m_cmbBaud, page.m_cmbDataBits, page.m_cmbStopBits, page.m_cmbParity, page.m_cmbFlow})
            c->setCurrentIndex(-1);
        page.m_editPort->setText("5");
        page.OnBnClickedSave();
        EXPECT_EQ("Switch=0,COMPort=5,BandRate=0,DataBits=0,StopBits=0,Verify=,FlowControl=",
                  dir.Read(kb::kParamsFileName));
    }
    // A value outside the lists shows no selection.
    dir.Write(kb::kParamsFileName,
              "Switch=0,COMPort=2,BandRate=115200,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE");
    CKbConfig page(&host, nullptr, dir.Dir());
    EXPECT_EQ(0, g_nKbSwitch);
    EXPECT_EQ(-1, page.m_cmbBaud->currentIndex());
    EXPECT_FALSE(page.m_editPort->isEnabled());
}

// A fresh program folder: the keyboard off, the usual line settings chosen
// (no empty list), and saving them as they are writes them.
TEST_F(KbConfigPage, AFreshFolderOffersTheUsualSettings)
{
    CKbConfig page(&host, nullptr, dir.Dir());
    EXPECT_EQ(0, g_nKbSwitch);
    EXPECT_EQ(LoadStr(244), page.m_cmbSwitch->currentText());
    for (QComboBox* c : {page.m_cmbBaud, page.m_cmbDataBits, page.m_cmbStopBits, page.m_cmbParity, page.m_cmbFlow})
        EXPECT_FALSE(c->currentText().isEmpty());
    EXPECT_FALSE(page.m_cmbBaud->isEnabled());
    // No file existed before this save, so every value in the written line comes from the page's
    // own starting choices.
    page.OnBnClickedSave();
    EXPECT_EQ("Switch=0,COMPort=1,BandRate=9600,DataBits=8,StopBits=10,Verify=NONE,FlowControl=NONE",
              dir.Read(kb::kParamsFileName));
    page.m_cmbSwitch->setCurrentIndex(0);
    page.OnSelchangeSwitch();
    EXPECT_TRUE(page.m_cmbBaud->isEnabled());
}

TEST_F(KbConfigPage, SaveStopsAndRestartsARunningKeyboard)
{
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(0, openpty(&master, &slave, name, nullptr, nullptr));
    dir.Write(kb::kParamsFileName, kLine);
    CPTZKeyboardCtrl ctrl({}, dir.Dir());
    ctrl.SetDeviceOverride(name);
    // The page reaches the controller only through the host, so this pointer is what lets a save
    // stop and restart it.
    host.keyboard = &ctrl;
    ASSERT_EQ(0, ctrl.StartHandleKCMsg());
    CKbConfig page(&host, nullptr, dir.Dir());
    page.m_cmbSwitch->setCurrentIndex(1);
    page.OnBnClickedSave();
    EXPECT_FALSE(ctrl.IsRunning());
    page.m_cmbSwitch->setCurrentIndex(0);
    page.OnBnClickedSave();
    EXPECT_TRUE(ctrl.IsRunning());
    EXPECT_EQ(9600, ctrl.Params().baudRate);
    // Stopped by hand because ctrl is destroyed only at the end of the scope, after the two
    // descriptors have been closed.
    ctrl.StopHandleKBMsg();
    ::close(master);
    ::close(slave);
}
