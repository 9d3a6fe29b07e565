// Prints an operator's manual written in Markdown (pictures named relative
// to it) to PDF: mkmanual <manual.md> <out.pdf>
// Runs at build time on the offscreen platform; the fonts are the ones the
// client itself uses, so Chinese text prints.
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkmanual <manual.md> <out.pdf>\n");
    return 2;
  }
  QFile in(QString::fromLocal8Bit(argv[1]));
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "mkmanual: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString markdown = QString::fromUtf8(in.readAll());

  QTextDocument doc;
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPointSizeF(10.5);
  doc.setDefaultFont(font);
  // Pictures are named relative to the manual.
  doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(in).absoluteFilePath()));
  doc.setMarkdown(markdown);
  // The first heading names the document.
  const QString title = markdown.section('\n', 0, 0).remove(QChar('#')).trimmed();

  QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
  pdf.setTitle(title);
  pdf.setCreator(QStringLiteral("mkmanual"));
  pdf.setResolution(300);
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
  doc.print(&pdf);
  return 0;
}
