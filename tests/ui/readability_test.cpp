// Text under the client's skin must read: each kind of control the pages use
// is rendered on the skin's dark page, and the contrast between its text and
// what lies behind the text is measured on the pixels (at least 3.0, see
// support/Contrast.h). A drop-down list is measured with its list open.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <functional>
#include <string>

#include "support/Contrast.h"
#include "ui/Skin.h"
#include "ui/TransparentStatic.h"

namespace {

using contrast::TextContrast;

class Readability : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::ApplyClientSkin(*qApp);
    page.setAutoFillBackground(true);  // the skin's dark page
    page.resize(600, 400);
  }
  // The page's pixels under a child that shows text, inside `inner` of it.
  double Measure(QWidget* w, QRect inner = {}) {
    page.show();
    QCoreApplication::processEvents();
    const QImage shot = page.grab().toImage();
    const QRect area = inner.isNull() ? w->geometry() : inner.translated(w->mapTo(&page, QPoint(0, 0)));
    return TextContrast(shot, area);
  }
  QWidget page;
};

TEST_F(Readability, EachKindOfControlShowsItsTextUnderTheSkin) {
  struct Case {
    const char* kind;
    std::function<QWidget*(QWidget*)> make;
  } cases[] = {
      {"label", [](QWidget* p) { return new QLabel(QStringLiteral("Device Name"), p); }},
      {"transparent label",
       [](QWidget* p) {
         auto* l = new CTransparentStatic(p);
         l->SetTextW(QStringLiteral("Device Name"));
         return l;
       }},
      {"check box", [](QWidget* p) { return new QCheckBox(QStringLiteral("Record audio"), p); }},
      {"option", [](QWidget* p) { return new QRadioButton(QStringLiteral("All Alarm"), p); }},
      {"button", [](QWidget* p) { return new QPushButton(QStringLiteral("Search"), p); }},
      {"edit", [](QWidget* p) { return new QLineEdit(QStringLiteral("192.168.1.20"), p); }},
      {"number", [](QWidget* p) {
         auto* s = new QSpinBox(p);
         s->setValue(42);
         return s;
       }},
      {"time", [](QWidget* p) { return new QTimeEdit(QTime(8, 30), p); }},
      {"drop-down list", [](QWidget* p) {
         auto* c = new QComboBox(p);
         c->addItems({QStringLiteral("9600"), QStringLiteral("19200")});
         return c;
       }},
      {"group box", [](QWidget* p) {
         auto* g = new QGroupBox(QStringLiteral("Time Range"), p);
         return g;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    QWidget* w = c.make(&page);
    w->setGeometry(20, 20, 200, 30);
    w->show();
    QRect inner;
    if (auto* g = qobject_cast<QGroupBox*>(w)) inner = QRect(0, 0, g->width(), g->fontMetrics().height() + 2);
    EXPECT_GE(Measure(w, inner), 3.0);
    delete w;
  }
}

// The entries of a drop-down list, with the list open (the role, record
// enable, baud rate, PTZ protocol and resolution lists of the pages).
TEST_F(Readability, TheEntriesOfAnOpenDropDownList) {
  for (bool editable : {false, true}) {
    SCOPED_TRACE(editable);
    auto* combo = new QComboBox(&page);
    combo->setEditable(editable);
    combo->addItems({QStringLiteral("Administrator"), QStringLiteral("Operator"), QStringLiteral("1200"),
                     QStringLiteral("Pelco-D")});
    combo->setGeometry(20, 20, 200, 24);
    page.show();
    combo->showPopup();
    QCoreApplication::processEvents();
    QAbstractItemView* view = combo->view();
    const QImage shot = view->viewport()->grab().toImage();
    for (int row : {1, 2}) {  // not the current row, which is highlighted
      SCOPED_TRACE(row);
      EXPECT_GE(TextContrast(shot, view->visualRect(combo->model()->index(row, 0))), 3.0);
    }
    combo->hidePopup();
    delete combo;
  }
}

// Lists, trees, tables and tabs keep their light fields with dark text.
TEST_F(Readability, ListsTreesTablesAndTabs) {
  auto* list = new QListWidget(&page);
  list->addItems({QStringLiteral("Channel-1"), QStringLiteral("Channel-2")});
  list->setGeometry(10, 10, 200, 80);
  auto* tree = new QTreeWidget(&page);
  tree->setHeaderHidden(true);
  auto* item = new QTreeWidgetItem(tree, {QStringLiteral("Default")});
  tree->setGeometry(220, 10, 200, 80);
  auto* table = new QTableWidget(2, 1, &page);
  table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("2026-12-15 10:00:00")));
  table->setHorizontalHeaderLabels({QStringLiteral("Time")});
  table->setGeometry(10, 100, 300, 100);
  auto* tabs = new QTabWidget(&page);
  tabs->addTab(new QWidget, QStringLiteral("Presets"));
  tabs->addTab(new QWidget, QStringLiteral("Timed patrol"));
  tabs->setGeometry(320, 100, 260, 100);
  page.show();
  QCoreApplication::processEvents();
  EXPECT_GE(TextContrast(list->viewport()->grab().toImage(), list->visualItemRect(list->item(1))), 3.0) << "list";
  EXPECT_GE(TextContrast(tree->viewport()->grab().toImage(), tree->visualItemRect(item)), 3.0) << "tree";
  EXPECT_GE(TextContrast(table->viewport()->grab().toImage(), table->visualItemRect(table->item(0, 0))), 3.0)
      << "table";
  EXPECT_GE(TextContrast(table->horizontalHeader()->grab().toImage(), table->horizontalHeader()->rect()), 3.0)
      << "table header";
  QTabBar* bar = tabs->tabBar();
  EXPECT_GE(TextContrast(bar->grab().toImage(), bar->tabRect(1)), 3.0) << "tab caption";
}

TEST_F(Readability, MenuEntriesAndSubmenus) {
  // A pane's menu: entries, a submenu's caption and the submenu's entries.
  QMenu menu;
  menu.addAction(QStringLiteral("Full Display"));
  QMenu* sub = menu.addMenu(QStringLiteral("Layout"));
  sub->addAction(QStringLiteral("16"));
  for (QMenu* m : {&menu, sub}) {
    // As the screen shows it: a widget's own grab paints another background.
    m->popup(QPoint(20, 20));
    QCoreApplication::processEvents();
    const QImage shot = m->screen()->grabWindow(m->winId()).toImage();
    m->hide();
    for (QAction* a : m->actions()) EXPECT_GE(TextContrast(shot, m->actionGeometry(a).adjusted(2, 2, -2, -2)), 3.0) << a->text().toStdString();
  }
}

}  // namespace
