// Prints an operator's manual written in Markdown (pictures named relative
// to it) to PDF: mkmanual <manual.md> <out.pdf>
// Runs at build time on the offscreen platform; the fonts are the ones the
// client itself uses, so Chinese text prints.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QImage>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>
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
  doc.setMarkdown(markdown);
  // Pictures are named relative to the manual; each is printed across the
  // text width (a page of 170 mm holds about 640 pixels at 96 per inch).
  const QDir dir = QFileInfo(in).absoluteDir();
  constexpr double kPictureWidth = 640;
  struct Picture {
    int position;
    QTextImageFormat format;
  };
  QList<Picture> pictures;  // gathered first: a new format may split fragments
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat())
        for (int i = 0; i < it.fragment().length(); ++i)
          pictures.append({it.fragment().position() + i, it.fragment().charFormat().toImageFormat()});
  for (Picture& p : pictures) {
    const QImage picture(dir.filePath(p.format.name()));
    if (picture.isNull()) {
      std::fprintf(stderr, "mkmanual: cannot read the picture %s\n", qPrintable(p.format.name()));
      return 1;
    }
    doc.addResource(QTextDocument::ImageResource, QUrl(p.format.name()), picture);
    p.format.setWidth(kPictureWidth);
    p.format.setHeight(kPictureWidth * picture.height() / picture.width());
    QTextCursor c(&doc);
    c.setPosition(p.position);
    c.setPosition(p.position + 1, QTextCursor::KeepAnchor);
    c.setCharFormat(p.format);
  }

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
