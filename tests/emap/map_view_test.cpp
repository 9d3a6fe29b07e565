// The map view, the add-map dialog, the pop-up and the page: zoom and pan
// tables, hotspots and icons in both looks, the tools' cursors kept on the
// view, the menu in both languages with its property text, the add and
// delete paths with their messages, and the page's two layouts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>

#include <QTreeWidget>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <tuple>

#include "EmapTestEnv.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/StrFunc.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/FakeStreamPull.h"
#include "fakes/NullDevListHost.h"
#include "emap/AddMapDlg.h"
#include "emap/MapData.h"
#include "emap/MapDlg.h"
#include "emap/MapManagerDlg.h"
#include "emap/MapZoom.h"
#include "live/RtspEvents.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

namespace {

using emaptest::AppDir;
namespace fs = std::filesystem;

// Types the text into the widget one key at a time, as the keyboard would.
void Type(QWidget* w, const QString& text) {
  // Sends key presses without releases and with key code 0, so the widget sees each character
  // through the event's text. sendEvent delivers at once, so the text is already in the widget on
  // return and no event loop has to run.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// ---- zoom and pan tables -----------------------------------------------------

TEST(MapZoom, FiveStepsReachTheNaturalSizeAndFiveMoreGoBack) {
  // View 400 x 300, picture 800 x 600: 40 and 30 pixels a side per step.
  PicRect rc{0, 0, 400, 300};
  // Each step adds 40 pixels on both sides: 400 + 80 = 480, and the fifth gives 400 + 5 * 80 =
  // 800, the picture's own width. The last two entries repeat 800 because further steps must
  // change nothing.
  const int expectW[] = {480, 560, 640, 720, 800, 800, 800};
  for (int step = 0; step < 7; ++step) {
    // The result goes back in as the next input, so a rounding error or drift in one step would
    // show in the later ones.
    rc = ZoomInStep(rc, 400, 300, 800, 600);
    EXPECT_EQ(rc.Width(), expectW[step]) << "zoom in step " << step + 1;
    EXPECT_EQ(rc.Height(), expectW[step] * 3 / 4) << "zoom in step " << step + 1;
  }
  // The growth is centred: the view's middle (200, 150) less half the picture (400, 300) gives the
  // corner (-200, -150).
  EXPECT_EQ(rc, (PicRect{-200, -150, 600, 450}));
  // Starts from the full-size rectangle the first loop left. The fifth step is back at the view's
  // width of 400, and the sixth must stay there.
  const int outW[] = {720, 640, 560, 480, 400, 400};
  for (int step = 0; step < 6; ++step) {
    rc = ZoomOutStep(rc, 400, 300, 800, 600);
    EXPECT_EQ(rc.Width(), outW[step]) << "zoom out step " << step + 1;
  }
  EXPECT_EQ(rc, (PicRect{0, 0, 400, 300}));

  // A picture not larger than the view never changes.
  struct Case { int picW, picH; };
  // Smaller than the view, exactly its size, and 0 x 0: the last makes sure that empty sizes leave
  // the rectangle alone too.
  for (const Case c : {Case{200, 150}, Case{400, 300}, Case{0, 0}}) {
    const PicRect same{0, 0, 400, 300};
    EXPECT_EQ(ZoomInStep(same, 400, 300, c.picW, c.picH), same) << c.picW;
    EXPECT_EQ(ZoomOutStep(same, 400, 300, c.picW, c.picH), same) << c.picW;
  }
}

TEST(MapZoom, PanningMovesByTheStepsAndNeverOpensAGap) {
  // The origin may lie between view minus picture and zero: x from 400 - 800 = -400 to 0, y from
  // 300 - 600 = -300 to 0.
  const PicRect rc{-200, -150, 600, 450};  // 800 x 600 in a 400 x 300 view
  PicPoint o{-200, -150};
  for (int i = 0; i < 5; ++i) o = PanStep(o, {2, 0}, 400, 300, rc);
  EXPECT_EQ(o, (PicPoint{-190, -150})) << "five moves of 2 pixels move 10";
  struct Case { PicPoint from, d, to; };
  // The first case would reach (5, 5) and is held at (0, 0); the second would reach (-410, -310)
  // and is held at (-400, -300). Each axis is limited by itself, and a move within the limits is
  // taken whole.
  const Case cases[] = {
      {{-5, -5}, {10, 10}, {0, 0}},             // no gap at the left or top
      {{-390, -290}, {-20, -20}, {-400, -300}}, // nor at the right or bottom
      {{-100, -100}, {0, 0}, {-100, -100}},     // no move
      {{-100, -100}, {-1, 1}, {-101, -99}},
  };
  for (const Case& c : cases) EXPECT_EQ(PanStep(c.from, c.d, 400, 300, rc), c.to);
  // A whole-view picture cannot move at all.
  EXPECT_EQ(PanStep({0, 0}, {-30, 40}, 400, 300, PicRect{0, 0, 400, 300}), (PicPoint{0, 0}));
}

// ---- the view ------------------------------------------------------------------

class RecordingHost : public MapViewHost {
 public:
  // What the view asked of its host, in order and as plain text, so a test can compare the whole
  // sequence or just the last call.
  std::vector<std::string> calls;
  // What Confirm returns: false stands for an operator who cancels. Tests change it between two
  // tries of the same action.
  bool answer = true;
  QRect full{0, 0, 1000, 700};
  // A null parent means a map at the top level and leaves the "under" part out, as in "add Floor"
  // against "add Lab under Floor".
  void AddMapItem(const char* name, const char* parent) override {
    calls.push_back(std::string("add ") + name + (parent ? std::string(" under ") + parent : ""));
  }
  void SelectMapItem(const char* name) override { calls.push_back(std::string("select ") + name); }
  void RebuildMapTree() override { calls.push_back("rebuild"); }
  // The warning flag becomes a suffix of the recorded text, so comparing the text also checks
  // which kind of question was asked.
  bool Confirm(const QString& text, bool warning) override {
    calls.push_back("confirm " + text.toStdString() + (warning ? " (warning)" : ""));
    return answer;
  }
  QRect FullScreenRect() override { return full; }
};

// Runs a real view of 400 x 300 pixels against the recording host and a folder of its own. The
// device list is global, so TearDown has to empty it or the devices of one test would be seen by
// the next.
class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseBuiltInTable();
    view_ = new CMapDlg(nullptr);
    view_->resize(400, 300);
    // The host is set before OnInitDialog, so it is there for whatever the initialisation or a
    // later action asks of it.
    view_->SetHost(&host_);
    view_->OnInitDialog();
    view_->show();
    // The colours tell the maps apart in pixel checks: this one is blue (red 90, blue 220), the
    // other yellow (red 230, blue 90). This one is also larger than the view, so it can be zoomed,
    // while the other is smaller.
    top_ = app_.Picture("top.jpg", 800, 600, QColor(90, 160, 220));
    sub_ = app_.Picture("sub.jpg", 200, 150, QColor(230, 200, 90));
  }
  void TearDown() override {
    // The view goes first, because its pop-up's pane may still use the stream objects freed below.
    delete view_;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo)
      for (CRtspEvents* s : {d.MainStream, d.SubStream})
        if (s) {
          // Each stream is taken off the puller before it is deleted, so the puller keeps no
          // pointer to a dead object. Devices from AddDevice have null streams and are skipped.
          pull_.Unadvise(s);
          delete s;
        }
    g_lstDevInfo.clear();
    platform::UseBuiltInTable();
  }
  // A map through the dialog as the operator adds it; the sub-map's hotspot
  // where the menu opened.
  void Add(const char* name, const QString& picture, bool sub, QPoint hot = {}) {
    // OnAddSubMap reads the hotspot from the menu's position, which is kept in screen coordinates;
    // hence the mapping here. A top-level map doesn't need the point, so its default is enough.
    view_->m_ptMenu = view_->mapToGlobal(hot);
    sub ? view_->OnAddSubMap() : view_->OnAddMap();
    CAddMapDlg* dlg = view_->AddMapDlg();
    // A failed ASSERT leaves just this helper, not the test that called it; the test goes on and
    // fails at its own checks.
    ASSERT_TRUE(dlg->isVisible());
    dlg->NameEdit()->setText(QString::fromUtf8(name));
    // Replaces the file dialog, which would wait for an operator. The path is captured by value
    // because the function stays in the dialog after this call returns.
    dlg->m_fnChooseFile = [picture](QWidget*) { return picture; };
    dlg->OnBrowse();
    dlg->OnAdd();
  }
  // Lists a device without stream objects: enough for tips and lookups by name or id. Its id
  // equals its name, so it matches the record Camera builds for the same name.
  void AddDevice(const char* name, const char* ip) {
    DEV_INFO d{};
    std::strcpy(d.DevName, name);
    std::strcpy(d.DevId, name);
    std::strcpy(d.IPAddr, ip);
    d.DevType = DEV_TYPE_IPC;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
  }
  // A camera's record as the device list holds it (its id is its name).
  static DEV_INFO Camera(const char* name) {
    DEV_INFO d{};
    CopyField(d.DevName, name);
    CopyField(d.DevId, name);
    d.DevType = DEV_TYPE_IPC;
    return d;
  }
  // PlaceDevice takes screen coordinates, as a drop delivers them. The device need not be in the
  // device list: tests use that to place one the list does not know.
  void Place(const char* name, QPoint at) {
    const DEV_INFO d = Camera(name);
    const QPoint g = view_->mapToGlobal(at);
    view_->PlaceDevice(g.x(), g.y(), &d);
  }
  // grab paints the widget into an image at once, so the pixel shows the current state without
  // waiting for a paint event.
  QRgb PixelAt(QPoint p) { return view_->grab().toImage().pixel(p); }
  // The record listed with stream objects of its own, as the pop-up's pane
  // needs them to play.
  void List(DEV_INFO d) {
    d.MainStream = new CRtspEvents(nullptr, &pull_);
    d.SubStream = new CRtspEvents(nullptr, &pull_);
    pull_.Advise(d.MainStream);
    pull_.Advise(d.SubStream);
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(d);
  }

  // Declared first and so destroyed last, after the other members.
  fakes::FakeStreamPull pull_;
  AppDir app_{"emapview"};
  RecordingHost host_;
  CMapDlg* view_ = nullptr;
  QString top_, sub_;
};

// Writes a picture for a person to look at; the test fails just when the file can't be saved, not
// when the look changes. Without the environment variable the folder is made under the current
// directory.
void Shot(QWidget& w, const char* name) {
  const fs::path dir = fs::path(std::getenv("QJ_TEST_BINARY_DIR") ? std::getenv("QJ_TEST_BINARY_DIR") : ".") /
                       "screenshots/emap";
  fs::create_directories(dir);
  EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
}

// The limits of both colour tests leave the map pictures out: blue (90, 160, 220) fails here on
// red and in Greenish on red and blue, yellow (230, 200, 90) fails here on green and there on red.
// A match therefore comes from an icon.
bool Reddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 100 && qBlue(c) < 100; }
bool Greenish(QRgb c) { return qGreen(c) > 90 && qRed(c) < 90 && qBlue(c) < 110; }

TEST_F(MapViewTest, AMapAndASubMapAddedShowTheirPicturesAndTheHotspotOpensTheSubMap) {
  Add("Floor", top_, false);
  EXPECT_STREQ(view_->CurMap(), "Floor");
  // The size kept is the picture's own, not the 400 x 300 it is drawn at; the zoom steps are
  // worked out from it.
  EXPECT_EQ(view_->m_nPicWidth, 800);
  EXPECT_EQ(view_->m_nPicHeight, 600);
  Add("Lab", sub_, true, {120, 90});
  EXPECT_STREQ(view_->CurMap(), "Lab");
  const MAP_INFO& lab = view_->m_lstMapInfo.back();
  EXPECT_STREQ(lab.szParent, "Floor");
  EXPECT_EQ(lab.x, 120);
  EXPECT_EQ(lab.y, 90);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"add Floor", "add Lab under Floor"}));
  // The file is plain records of 3084 bytes with no header, so its size gives the number of maps
  // saved.
  EXPECT_EQ(fs::file_size(app_.Dir() / "MapData/MapInfo.dll"), 2 * 3084u);

  // The picture fills the view; back on the map the hotspot icon shows.
  EXPECT_GT(qRed(PixelAt({310, 260})), 180) << "the sub-map's picture";
  view_->OnBack();
  EXPECT_GT(qBlue(PixelAt({310, 260})), 150);
  EXPECT_STREQ(view_->CurMap(), "Floor");
  EXPECT_EQ(host_.calls.back(), "select Floor");
  // Both points lie on the same picture 30 pixels apart, so they differ because of what is drawn
  // at the hotspot.
  EXPECT_NE(PixelAt({120, 90}), PixelAt({150, 90})) << "the hotspot icon";
  // Five pixels off the stored point in both directions: a click near the hotspot counts as a
  // click on it.
  view_->OnLButtonDown({125, 95});
  EXPECT_STREQ(view_->CurMap(), "Lab");
  EXPECT_EQ(host_.calls.back(), "select Lab");
  EXPECT_GT(qRed(PixelAt({310, 260})), 180) << "the sub-map's picture";

  // A name in use is refused with 1005; the dialog closes all the same.
  Add("Floor", sub_, false);
  EXPECT_EQ(view_->MsgDlg()->Text(), LoadStr(1005));
  EXPECT_FALSE(view_->AddMapDlg()->isVisible());
  EXPECT_EQ(view_->m_lstMapInfo.size(), 2u);
}

TEST_F(MapViewTest, TheAddDialogRefusesEmptyFieldsAndTakesThirtyCharactersAtMost) {
  view_->OnAddMap();
  CAddMapDlg* dlg = view_->AddMapDlg();
  EXPECT_FALSE(dlg->PathEdit()->isEnabled()) << "the path comes from the file dialog only";
  // With both fields empty the name is complained about first (1008); once it is filled, the
  // missing path gets its own message (1009).
  dlg->OnAdd();
  EXPECT_EQ(dlg->MsgDlg()->Text(), LoadStr(1008));
  dlg->MsgDlg()->OnClickOk();
  // Ten Chinese characters and 26 letters make 36, of which the field keeps the first 30: the ten
  // and the letters a to t.
  Type(dlg->NameEdit(), QString::fromUtf8("一二三四五六七八九十abcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(dlg->NameEdit()->text().size(), 30);
  dlg->OnAdd();
  EXPECT_EQ(dlg->MsgDlg()->Text(), LoadStr(1009));
  EXPECT_TRUE(dlg->isVisible());
  dlg->m_fnChooseFile = [](QWidget*) { return QString(); };
  dlg->OnBrowse();
  EXPECT_TRUE(dlg->PathEdit()->text().isEmpty()) << "Cancel in the file dialog keeps the field";
  dlg->m_fnChooseFile = [this](QWidget*) { return top_; };
  dlg->OnBrowse();
  dlg->OnAdd();
  EXPECT_FALSE(dlg->isVisible());
  ASSERT_EQ(view_->m_lstMapInfo.size(), 1u);
  // The limit counts characters, not bytes: in GBK this name takes 10 * 2 + 20 = 40 bytes, and
  // converting it back must give the 30 characters whole.
  EXPECT_EQ(GbkToWide(view_->m_lstMapInfo.front().szName).size(), 30);
  EXPECT_EQ(GbkToWide(view_->m_lstMapInfo.front().szPicture), top_);
  // Reset empties both fields for the next map.
  view_->OnAddMap();
  EXPECT_TRUE(dlg->NameEdit()->text().isEmpty());
  EXPECT_TRUE(dlg->PathEdit()->text().isEmpty());
}

TEST_F(MapViewTest, DevicesShowTheirIconsAndAnAlarmMarksOnlyTheMapShown) {
  Add("Floor", top_, false);
  Add("Lab", sub_, true, {300, 200});
  AddDevice("gate", "10.0.0.7");
  // Adding a sub-map leaves it shown, so gate lands on Lab. After OnBack the map shown is Floor,
  // and dock lands there.
  Place("gate", {80, 60});
  view_->OnBack();
  Place("dock", {200, 150});
  EXPECT_STREQ(view_->m_lstMapDevInfo.front().szMap, "Lab");
  EXPECT_STREQ(view_->m_lstMapDevInfo.back().szMap, "Floor");
  EXPECT_EQ(fs::file_size(app_.Dir() / "MapData/MapDevInfo.dll"), 2 * 1292u);
  EXPECT_TRUE(Greenish(PixelAt({202, 150}))) << "dock's normal icon";

  // The blink of an alarm: gate is not on the map shown and stays as it was.
  view_->SetDeviceAlarm(Camera("gate"), 1);
  view_->SetDeviceAlarm(Camera("dock"), 1);
  // An alarm for a device on another map isn't stored either, so gate would not appear marked when
  // Lab is opened later.
  EXPECT_EQ(view_->Model().FindPlacement("gate")->nAlarm, 0);
  EXPECT_EQ(view_->Model().FindPlacement("dock")->nAlarm, 1);
  EXPECT_TRUE(Reddish(PixelAt({202, 150}))) << "dock's alarm icon";
  view_->SetDeviceAlarm(Camera("dock"), 0);
  EXPECT_TRUE(Greenish(PixelAt({202, 150})));

  // Dropping a placed device again asks (1006) and moves it; Cancel leaves it.
  host_.answer = false;
  Place("gate", {50, 50});
  EXPECT_STREQ(view_->Model().FindPlacement("gate")->szMap, "Lab");
  host_.answer = true;
  Place("gate", {50, 50});
  // The question comes without the warning suffix, unlike the one asked when a map is deleted with
  // its devices.
  EXPECT_EQ(host_.calls.back(), "confirm " + LoadStr(1006).toStdString());
  EXPECT_STREQ(view_->Model().FindPlacement("gate")->szMap, "Floor");
  EXPECT_EQ(view_->Model().FindPlacement("gate")->x, 50);
  EXPECT_EQ(view_->m_lstMapDevInfo.size(), 2u);
  // The move is in the files, as the next start reads them.
  {
    std::list<MAP_INFO> maps;
    std::list<MAP_DEV_INFO> devs;
    mapfile::Load(maps, devs);
    const MAP_DEV_INFO* placed = view_->Model().FindPlacement("gate");
    // Counts the records for gate in the file: a move that added a new record and left the old one
    // would give two.
    int found = 0;
    for (const MAP_DEV_INFO& d : devs)
      if (std::strcmp(d.szDevName, "gate") == 0) {
        ++found;
        EXPECT_STREQ(d.szMap, "Floor");
        EXPECT_EQ(d.x, placed->x);
        EXPECT_EQ(d.y, placed->y);
      }
    EXPECT_EQ(found, 1);
  }

  // Removing a device (the device pages) takes it off the map and the file.
  view_->RemoveDevice(Camera("dock"));
  EXPECT_EQ(view_->Model().FindPlacement("dock"), nullptr);
  EXPECT_EQ(fs::file_size(app_.Dir() / "MapData/MapDevInfo.dll"), 1292u);
}

TEST_F(MapViewTest, ToolsZoomAndPanTheViewWithTheirCursorsOnTheViewOnly) {
  view_->SetMapTool(CMapDlg::kToolZoomIn);
  EXPECT_EQ(view_->m_bToolSet, 0) << "no tool without a map";
  Add("Floor", top_, false);
  Add("Lab", sub_, true, {300, 200});
  view_->OnBack();
  view_->SetMapTool(CMapDlg::kToolZoomIn);
  view_->OnMouseMove({50, 50});
  // Copies of a pixmap share its cache key, so equal keys mean the very cursor of that tool and
  // not just one of the same shape.
  EXPECT_EQ(view_->cursor().pixmap().cacheKey(), view_->ToolCursor(1).pixmap().cacheKey());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the desktop's pointer is not touched";
  // Five clicks of 40 and 30 pixels a side take the 400 x 300 picture to 800 x 600 with its corner
  // at (-200, -150).
  for (int i = 0; i < 5; ++i) view_->OnLButtonDown({50, 50});
  EXPECT_EQ(view_->DrawnRect(), QRect(-200, -150, 800, 600));
  view_->OnLButtonDown({50, 50});
  EXPECT_EQ(view_->DrawnRect(), QRect(-200, -150, 800, 600)) << "not beyond the natural size";

  view_->SetMapTool(CMapDlg::kToolPan);
  view_->OnMouseMove({60, 60});
  EXPECT_EQ(view_->cursor().pixmap().cacheKey(), view_->ToolCursor(3).pixmap().cacheKey());
  view_->OnLButtonDown({60, 60});
  // Five moves of 2 pixels with the button down shift the picture by 10, from x = -200 to -190.
  // The move to (100, 100) after the release must add nothing.
  for (int i = 1; i <= 5; ++i) view_->OnMouseMove({60 + 2 * i, 60});
  view_->OnLButtonUp();
  view_->OnMouseMove({100, 100});
  EXPECT_EQ(view_->DrawnRect(), QRect(-190, -150, 800, 600));

  // Near an item the view shows the hand; leaving it shows the arrow file's cursor.
  view_->OnMouseMove({302, 198});
  EXPECT_EQ(view_->cursor().shape(), Qt::PointingHandCursor);
  view_->OnMouseLeave();
  EXPECT_EQ(view_->cursor().pixmap().cacheKey(), view_->ToolCursor(0).pixmap().cacheKey());

  // A click on a hotspot resets the tool; tool 0 restores the whole picture.
  view_->OnLButtonDown({300, 200});
  EXPECT_EQ(view_->m_nTool, 0);
  EXPECT_EQ(view_->m_bToolSet, 1);
  view_->OnBack();
  view_->SetMapTool(CMapDlg::kToolZoomIn);
  view_->OnLButtonDown({10, 10});
  // Choosing this tool acts at once; the zoomed picture is whole again without a click on the
  // view.
  view_->SetMapTool(CMapDlg::kToolWhole);
  EXPECT_EQ(view_->DrawnRect(), QRect(0, 0, 400, 300));
}

TEST_F(MapViewTest, TheMenuInBothLanguagesGreysWhatCannotRunAndThePropertyTextNamesTheItem) {
  auto menuOf = [this](QPoint at) {
    std::vector<MapMenuItem> shown;
    view_->m_fnTrackMenu = [&shown](const std::vector<MapMenuItem>& items, QPoint) {
      shown = items;
      return 0;
    };
    view_->OnRButtonDown(at, view_->mapToGlobal(at));
    return shown;
  };
  std::vector<MapMenuItem> items = menuOf({10, 10});
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].label, QString::fromUtf8("添加地图"));
  EXPECT_FALSE(items[1].enabled) << "no sub-map without a map";
  EXPECT_FALSE(items[3].enabled);
  EXPECT_TRUE(view_->m_strTip.isEmpty());
  view_->OnAddMap();
  Shot(*view_->AddMapDlg(), "add_map_dialog_zh.png");
  view_->AddMapDlg()->hide();

  // Loaded after the Chinese label was checked; from here on labels and tips come from the English
  // strings. TearDown goes back to the built-in table.
  ASSERT_TRUE(platform::LoadLanguagePack(QString::fromStdString((app_.BinDir() / "strings/en").string())));
  Add("Floor", top_, false);
  Add("Lab", sub_, true, {300, 200});
  view_->OnBack();
  AddDevice("gate", "10.0.0.7");
  Place("gate", {80, 60});
  items = menuOf({82, 58});
  std::vector<QString> labels;
  for (const MapMenuItem& i : items) labels.push_back(i.label);
  EXPECT_EQ(labels, (std::vector<QString>{"Add Map", "Add Sub Map", "Delete Map", "Delete Device", "Property", "Back"}));
  EXPECT_TRUE(items[1].enabled);
  EXPECT_TRUE(items[3].enabled);
  EXPECT_STREQ(view_->SelDev(), "gate");
  EXPECT_EQ(view_->m_strTip, "Device Name:gate\nDevice IP:10.0.0.7");

  items = menuOf({200, 250});
  EXPECT_FALSE(items[3].enabled) << "empty space after a device greys Delete Device";
  EXPECT_EQ(view_->m_strTip, "Map Path:" + top_ + "\nMap Name:Floor");
  menuOf({305, 195});
  EXPECT_EQ(view_->m_strTip, "Map Path:" + sub_ + "\nChild Map Name:Lab");
  // Property shows the tip of the last right click, here the one on Lab's hotspot.
  view_->OnMenuCommand(CMapDlg::kProperty);
  EXPECT_EQ(view_->MsgDlg()->Text(), view_->m_strTip);
  view_->MsgDlg()->OnClickOk();

  // A placed device no longer in the device list: chosen, tip of the map only.
  Place("ghost", {150, 150});
  items = menuOf({150, 150});
  EXPECT_STREQ(view_->SelDev(), "ghost");
  EXPECT_EQ(view_->m_strTip, "Map Path:" + top_ + "\nMap Name:Floor");
  view_->OnLButtonDown({150, 150});
  EXPECT_FALSE(view_->VideoDlg()->isVisible()) << "a left click on it does nothing";
  // Works on the selection left by the right click and needs no entry in the device list, so the
  // icon of a vanished device can still be removed.
  view_->OnMenuCommand(CMapDlg::kDeleteDevice);
  EXPECT_EQ(view_->Model().FindPlacement("ghost"), nullptr);
}

TEST_F(MapViewTest, DeletingAMapAsksWhenDevicesGoWithItAndShowsItsParent) {
  Add("Floor", top_, false);
  Add("Lab", sub_, true, {300, 200});
  // Each sub-map goes under the map shown, which makes the chain Floor, Lab, Cage. That is why two
  // OnBack calls are needed to return to Floor.
  Add("Cage", sub_, true, {100, 100});
  Place("rack", {50, 50});  // on Cage, two levels down
  view_->OnBack();
  view_->OnBack();
  ASSERT_STREQ(view_->CurMap(), "Floor");
  host_.calls.clear();
  host_.answer = false;
  view_->OnDeleteMap();
  // One question covers the whole branch, although the device sits two levels below the map being
  // deleted.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"confirm " + LoadStr(1007).toStdString() + " (warning)"}));
  EXPECT_EQ(view_->m_lstMapInfo.size(), 3u);
  host_.answer = true;
  view_->OnDeleteMap();
  EXPECT_TRUE(view_->m_lstMapInfo.empty());
  EXPECT_TRUE(view_->m_lstMapDevInfo.empty()) << "no device left behind on a deleted sub-map";
  EXPECT_STREQ(view_->CurMap(), "");
  EXPECT_TRUE(view_->Picture().isNull()) << "an empty view";
  // The file stays and is empty; were it missing, file_size would throw.
  EXPECT_EQ(fs::file_size(app_.Dir() / "MapData/MapInfo.dll"), 0u);

  // A sub-map without devices goes without a question; its parent is shown.
  Add("Floor", top_, false);
  Add("Lab", sub_, true, {300, 200});
  host_.calls.clear();
  view_->OnDeleteMap();
  // The tree is rebuilt before the parent is selected, since a selection made first would be lost
  // with the old items. No "confirm" entry shows that nothing was asked.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"rebuild", "select Floor"}));
  EXPECT_STREQ(view_->CurMap(), "Floor");
  EXPECT_EQ(view_->m_nPicWidth, 800);
}

TEST_F(MapViewTest, AChangeThatCannotBeSavedIsToldAndKeptInMemory) {
  fs::remove_all(app_.Dir() / "MapData");
  // A plain file takes the folder's name, so the map files can't be created below it. This holds
  // whatever rights the test runs with, which removing write permission would not.
  std::ofstream(app_.Dir() / "MapData") << "not a folder";
  Add("Floor", top_, false);
  EXPECT_EQ(view_->m_lstMapInfo.size(), 1u);
  EXPECT_EQ(view_->m_nSaveFailures, 1);
  EXPECT_TRUE(view_->MsgDlg()->Text().contains(QString::fromStdString((app_.Dir() / "MapData/").string())))
      << view_->MsgDlg()->Text().toStdString();
}

TEST_F(MapViewTest, ThePopUpPlaysTheClickedDeviceAndFillsTheHostsRectangle) {
  Add("Floor", top_, false);
  AddDevice("gate", "127.0.44.9");
  Place("gate", {200, 150});
  view_->OnLButtonDown({201, 151});
  CMapVideodlg* popup = view_->VideoDlg();
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->windowTitle(), "gate");
  EXPECT_TRUE(popup->Pane()->IsMapPane());
  EXPECT_EQ(popup->size(), QSize(352, 288));
  const QRect v(view_->mapToGlobal(QPoint(0, 0)), view_->size());
  // The view's centre is (200, 150), so a window of 352 x 288 with its bottom-right corner there
  // starts 152 pixels left of the view and 138 above it.
  EXPECT_EQ(popup->geometry(), QRect(v.left() + 200 - 352, v.top() + 150 - 288, 352, 288))
      << "bottom-right corner at the view's centre";
  popup->ToggleFullScreen();
  EXPECT_EQ(popup->geometry(), host_.full);
  int x, y, w, h;
  popup->Pane()->GetPaneRect(x, y, w, h);
  // The host's rectangle is 1000 x 700, which leaves 700 - 30 = 670 for the pane.
  EXPECT_EQ(QRect(x, y, w, h), QRect(0, 0, 1000, 670)) << "the pane is 30 pixels shorter";
  popup->ToggleFullScreen();
  EXPECT_EQ(popup->size(), QSize(352, 288));
  popup->OnClose();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_FALSE(popup->Pane()->m_bWatching);
  EXPECT_EQ(popup->PlayDevice(nullptr), 0);
}

// A recorder's channel as the device list holds it: the recorder's id, the
// name every recorder gives it, its own address.
DEV_INFO RecorderChannel(const char* recorder, int n, const char* ip) {
  // Both the name and the channel number are the same on every recorder, so a channel can be told
  // apart just by its recorder's id together with the number.
  DEV_INFO d{};
  CopyField(d.DevId, recorder);
  std::snprintf(d.DevName, sizeof d.DevName, "Channel-%d", n);
  CopyField(d.IPAddr, ip);
  d.DevType = DEV_TYPE_NVR;
  d.NVRChannels = 4;
  d.CurNVRChannel = n;
  return d;
}

TEST_F(MapViewTest, TwoRecordersChannelTwoAreTwoIconsEachOpeningAndBlinkingItsOwnChannel) {
  List(RecorderChannel("NVR1", 2, "127.0.45.1"));
  List(RecorderChannel("NVR2", 2, "127.0.45.2"));
  const DEV_INFO& a = g_lstDevInfo.front();
  const DEV_INFO& b = g_lstDevInfo.back();
  Add("Site", top_, false);
  // Places the listed records directly, because Place would build a camera whose id is its name
  // and the recorder's id would be lost.
  for (auto [dev, at] : {std::pair{&a, QPoint(100, 100)}, std::pair{&b, QPoint(300, 100)}}) {
    const QPoint g = view_->mapToGlobal(at);
    view_->PlaceDevice(g.x(), g.y(), dev);
  }
  ASSERT_EQ(view_->m_lstMapDevInfo.size(), 2u) << "two icons, not one moved";
  EXPECT_EQ(fs::file_size(app_.Dir() / "MapData/MapDevInfo.dll"), 2 * 1292u);

  // Each icon opens its own recorder's channel, one after the other.
  CMapVideodlg* popup = view_->VideoDlg();
  // The pop-up stays open between the clicks, so each one must replace the channel being played.
  // The third returns to the first recorder, which shows that the pane doesn't stick to the last
  // one.
  for (auto [at, recorder, ip] : {std::tuple{QPoint(101, 99), "NVR1", "127.0.45.1"},
                                  std::tuple{QPoint(301, 99), "NVR2", "127.0.45.2"},
                                  std::tuple{QPoint(99, 101), "NVR1", "127.0.45.1"}}) {
    view_->OnLButtonDown(at);
    ASSERT_TRUE(popup->isVisible());
    ASSERT_TRUE(popup->Pane()->m_bWatching);
    EXPECT_STREQ(popup->Pane()->m_DevInfo.DevId, recorder);
    EXPECT_EQ(popup->Pane()->m_DevInfo.CurNVRChannel, 2);
    EXPECT_STREQ(popup->Pane()->m_DevInfo.IPAddr, ip);
  }
  popup->OnClose();

  // The second recorder's alarm marks its icon alone.
  view_->SetDeviceAlarm(b, 1);
  EXPECT_TRUE(Reddish(PixelAt({302, 100})));
  EXPECT_TRUE(Greenish(PixelAt({102, 100})));
  // Looked up by the record, since the name "Channel-2" fits both placements.
  EXPECT_EQ(view_->Model().FindPlacement(a)->nAlarm, 0);
  view_->SetDeviceAlarm(b, 0);

  // Delete Device on the second icon leaves the first.
  view_->m_fnTrackMenu = [](const std::vector<MapMenuItem>&, QPoint) { return int(CMapDlg::kDeleteDevice); };
  view_->OnRButtonDown({300, 100}, view_->mapToGlobal(QPoint(300, 100)));
  ASSERT_EQ(view_->m_lstMapDevInfo.size(), 1u);
  EXPECT_STREQ(view_->m_lstMapDevInfo.front().szDevId, "NVR1");
}

// The two placements saved with their channels' keys, read again as at a
// start: each icon still opens and blinks its own recorder's channel.
TEST_F(MapViewTest, TwoRecordersChannelTwoKeepTheirOwnIconsWhenTheMapIsReadAgain) {
  List(RecorderChannel("NVR1", 2, "127.0.45.1"));
  List(RecorderChannel("NVR2", 2, "127.0.45.2"));
  const DEV_INFO& a = g_lstDevInfo.front();
  const DEV_INFO& b = g_lstDevInfo.back();
  Add("Site", top_, false);
  for (auto [dev, at] : {std::pair{&a, QPoint(100, 100)}, std::pair{&b, QPoint(300, 100)}}) {
    const QPoint g = view_->mapToGlobal(at);
    view_->PlaceDevice(g.x(), g.y(), dev);
  }
  ASSERT_EQ(view_->m_lstMapDevInfo.size(), 2u);

  // A second view that reads the saved files in OnInitDialog, as a new start would. It is
  // destroyed at the end of the test, before TearDown frees the streams its pane may use.
  CMapDlg again(nullptr);
  again.resize(view_->size());
  again.SetHost(&host_);
  again.OnInitDialog();
  again.ShowMap("Site");
  ASSERT_EQ(again.m_lstMapDevInfo.size(), 2u);
  // The second recorder is clicked first: a lookup by name alone would find NVR1, the first in the
  // list, and fail here.
  for (auto [at, recorder] : {std::pair{QPoint(301, 99), "NVR2"}, std::pair{QPoint(101, 99), "NVR1"}}) {
    again.OnLButtonDown(at);
    ASSERT_TRUE(again.VideoDlg()->isVisible());
    EXPECT_STREQ(again.VideoDlg()->Pane()->m_DevInfo.DevId, recorder);
    EXPECT_EQ(again.VideoDlg()->Pane()->m_DevInfo.CurNVRChannel, 2);
  }
  again.VideoDlg()->OnClose();
  again.SetDeviceAlarm(b, 1);
  const QImage shown = again.grab().toImage();
  EXPECT_TRUE(Reddish(shown.pixel(302, 100)));
  EXPECT_TRUE(Greenish(shown.pixel(102, 100)));
}

TEST_F(MapViewTest, AnEarlierReleasesPlacementsLoadAsTheirDevicesAndARemovalTakesOnlyItsOwn) {
  // Files as an earlier release wrote them: placements by name alone.
  MAP_INFO site{};
  std::strcpy(site.szName, "Site");
  MAP_DEV_INFO gate{}, ch2{};
  std::strcpy(gate.szMap, "Site");
  std::strcpy(gate.szDevName, "Cam61");
  gate.x = gate.y = 100;
  std::strcpy(ch2.szMap, "Site");
  std::strcpy(ch2.szDevName, "Channel-2");
  ch2.x = 300;
  ch2.y = 100;
  const std::string oldDevs = mapfile::EncodeDevs({gate, ch2});
  // Makes sure the test's input is what it claims: records without a device id are encoded without
  // the key's marker.
  ASSERT_EQ(oldDevs.find("DKEY"), std::string::npos);
  ASSERT_TRUE(mapfile::Save({site}, {gate, ch2}));
  DEV_INFO cam = Camera("Cam61");
  CopyField(cam.IPAddr, "127.0.45.61");
  // The devices must be listed before OnInitDialog, which looks up the names from the file in the
  // device list. Their order matters as well: both recorders have a "Channel-2", and the first one
  // listed is taken.
  List(cam);
  List(RecorderChannel("NVR1", 2, "127.0.45.1"));
  List(RecorderChannel("NVR2", 2, "127.0.45.2"));
  CMapDlg view(nullptr);
  view.resize(400, 300);
  view.SetHost(&host_);
  view.OnInitDialog();
  ASSERT_EQ(view.m_lstMapDevInfo.size(), 2u);
  // Each stands for the first device of its name, the one a click opened.
  EXPECT_STREQ(view.m_lstMapDevInfo.front().szDevId, "Cam61");
  EXPECT_STREQ(view.m_lstMapDevInfo.back().szDevId, "NVR1");
  EXPECT_EQ(view.m_lstMapDevInfo.back().nChannel, 2);
  view.ShowMap("Site");
  view.OnLButtonDown({301, 101});
  EXPECT_STREQ(view.VideoDlg()->Pane()->m_DevInfo.DevId, "NVR1");
  view.VideoDlg()->OnClose();

  // The camera renamed on the device page, then another camera added under
  // its old name (an id of its own) and placed, then removed again: the
  // renamed camera's placement stays, in memory and in the file.
  DEV_INFO& renamed = g_lstDevInfo.front();
  // Just the name changes; the id stays "Cam61". From here on the placement can be tied to its
  // camera by id, though another camera may take the old name.
  CopyField(renamed.DevName, "CamRenamed");
  view.RenameDevice("Cam61", "CamRenamed");
  EXPECT_STREQ(view.m_lstMapDevInfo.front().szDevName, "CamRenamed");
  DEV_INFO again = Camera("Cam61");
  // Without an id of its own the new camera would be the same device as the renamed one, and
  // placing it would ask about a move instead of adding a third icon.
  CopyField(again.DevId, "Cam61-2");
  List(again);
  const QPoint g = view.mapToGlobal(QPoint(200, 200));
  view.PlaceDevice(g.x(), g.y(), &again);
  ASSERT_EQ(view.m_lstMapDevInfo.size(), 3u) << "a placement of its own, nothing asked";
  view.RemoveDevice(again);
  std::list<MAP_INFO> maps;
  std::list<MAP_DEV_INFO> devs;
  mapfile::Load(maps, devs);
  ASSERT_EQ(devs.size(), 2u);
  EXPECT_STREQ(devs.front().szDevName, "CamRenamed");
  EXPECT_STREQ(devs.front().szDevId, "Cam61");
  EXPECT_STREQ(devs.back().szDevId, "NVR1");
  // The placements now carry their devices' ids, and a record is still 1292 bytes long.
  EXPECT_EQ(fs::file_size(app_.Dir() / "MapData/MapDevInfo.dll"), 2 * 1292u);
}

// ---- the page ------------------------------------------------------------------

TEST(MapPage, OnTheMainScreenTheViewFillsThePageAndOnAnExtendedOneThePageHasItsOwnPaneAndBar) {
  AppDir app("emappage");
  platform::UseBuiltInTable();
  // Declared before the page, which is given a pointer to it, so it is destroyed after the page.
  CDeviceListDlg mainList(nullptr, std::make_unique<NullDevListHost>());
  CMapManagerDlg page(RECT{0, 0, 1000, 700});
  page.resize(1000, 700);
  page.Create(nullptr, nullptr, nullptr, &mainList);
  page.show();
  EXPECT_EQ(page.MapView()->geometry(), QRect(0, 0, 1000, 700));
  EXPECT_FALSE(page.OwnDeviceList()->isVisible());
  EXPECT_FALSE(page.Toolbar()->isVisible());
  EXPECT_EQ(page.OwnDeviceList()->m_nOwnerKind, 5);
  EXPECT_EQ(page.Toolbar()->m_nMode, 2);

  page.ShowDeviceList(1);
  EXPECT_EQ(page.m_bShowDevList, 1);
  EXPECT_EQ(page.Toolbar()->m_bDeviceList, 1);
  EXPECT_EQ(page.OwnDeviceList()->geometry(), QRect(0, 40, 220, 660));
  EXPECT_EQ(page.Toolbar()->geometry(), QRect(10, 0, 982, 40));
  // The view begins 5 pixels right of the 220 wide list and under the 40 high bar, and takes the
  // rest: 1000 - 225 = 775 by 700 - 40 = 660.
  EXPECT_EQ(page.MapView()->geometry(), QRect(225, 40, 775, 660));
  EXPECT_EQ(page.MapView()->m_rcView, QRect(225, 40, 775, 660));
  EXPECT_EQ(page.OwnDeviceList()->m_nView, CDeviceListDlg::kViewMap);
  page.resize(1920, 1080);
  // The list and the bar keep their sizes and the view takes all the growth: 1920 - 225 = 1695 and
  // 1080 - 40 = 1040.
  EXPECT_EQ(page.MapView()->geometry(), QRect(225, 40, 1695, 1040));
  EXPECT_EQ(page.FullScreenRect().size(), QSize(1920, 1080)) << "full screen covers the page there";

  // A map added while on the extended screen goes into the page's own tree;
  // both panes keep the lists.
  const QString pic = app.Picture("p.jpg", 640, 480, Qt::gray);
  page.MapView()->AddMap("Yard", pic);
  EXPECT_EQ(page.OwnDeviceList()->m_lstMaps.size(), 1u);
  // The main list gets the map too, although its pane isn't the one in use, so it is up to date
  // when the page goes back to the main screen.
  EXPECT_EQ(mainList.m_lstMaps.size(), 1u);
  EXPECT_NE(page.OwnDeviceList()->Tree()->findItems("Yard", Qt::MatchRecursive).size(), 0);

  page.ShowDeviceList(0);
  // Hiding the list lays the page out again at its present size, not at the one it was created
  // with.
  EXPECT_EQ(page.MapView()->geometry(), QRect(0, 0, 1920, 1080));
  EXPECT_FALSE(page.OwnDeviceList()->isVisible());
}

}  // namespace
