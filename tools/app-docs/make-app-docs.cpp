// Makes the documents of the application's auxiliary windows at build time
// from Markdown texts:
//   make-app-docs credits <in.md> <out.html>   the About window's credits
//   make-app-docs help <in.md> <out.pdf>       the manual the help command opens
//   make-app-docs tour <in.md> <dir> <prefix>  one picture per "## " section,
//                                              <dir>/<prefix>_01.png, ...
// Exits with 1 and a message on standard error when a file cannot be read
// or written.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <QTextDocument>

#include <cstdio>

namespace {

// Page and picture layout.
constexpr int kPdfResolution = 300;               // dots per inch of the manual
constexpr qreal kPdfMarginMm = 20;                // page margins of the manual
constexpr int kBodyPointSize = 11;                // manual body text
constexpr int kTourWidth = 720, kTourHeight = 450;  // tour pictures, pixels
constexpr int kTourPadding = 40;
const char* const kFontFamily = "Liberation Sans";

// Returns the exit status 1 along with the message, so a caller can end with "return fail(...)"
// and main passes it on.
int fail(const QString& message) {
  std::fprintf(stderr, "make-app-docs: %s\n", qPrintable(message));
  return 1;
}

// Leaves text untouched when the file cannot be opened. Text mode turns CRLF line ends into '\n',
// the only break that sections() splits at.
bool readText(const QString& path, QString& text) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  text = QString::fromUtf8(file.readAll());
  return true;
}

int makeCredits(const QString& in, const QString& out) {
  QString text;
  if (!readText(in, text)) return fail("cannot read " + in);
  QTextDocument doc;
  doc.setMarkdown(text);
  // QSaveFile writes to a temporary file and puts it in place of out on commit(). A failed write
  // makes commit() return false, so the result of write() need not be checked here.
  QSaveFile file(out);
  if (!file.open(QIODevice::WriteOnly)) return fail("cannot write " + out);
  file.write(doc.toHtml().toUtf8());
  return file.commit() ? 0 : fail("cannot write " + out);
}

int makeHelp(const QString& in, const QString& out) {
  QString text;
  if (!readText(in, text)) return fail("cannot read " + in);
  QTextDocument doc;
  doc.setDefaultFont(QFont(kFontFamily, kBodyPointSize));
  doc.setMarkdown(text);
  // The PDF is built under a side name, so out never holds a half-written manual.
  const QString partial = out + ".part";
  {
    // The inner block ends the writer's life before the rename: its destructor finishes and closes
    // the PDF.
    QPdfWriter writer(partial);
    writer.setResolution(kPdfResolution);
    writer.setTitle("Help");
    writer.setCreator("ZuzaraApp");
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kPdfMarginMm, kPdfMarginMm, kPdfMarginMm, kPdfMarginMm),
                                     QPageLayout::Millimeter));
    doc.print(&writer);
  }
  // QFile::rename does not replace an existing file, so an old manual has to go first. print()
  // reports no result, hence the test that the partial file exists.
  QFile::remove(out);
  if (!QFile::exists(partial) || !QFile::rename(partial, out)) return fail("cannot write " + out);
  return 0;
}

struct Section {
  QString title;
  QString body;
};

// Lines before the first "## " heading are dropped. A "### " line does not match, as its third
// character is '#', and stays in the body of its section.
QList<Section> sections(const QString& text) {
  QList<Section> out;
  for (const QString& line : text.split('\n')) {
    if (line.startsWith("## ")) {
      out.append({line.mid(3).trimmed(), {}});
    } else if (!out.isEmpty()) {
      out.last().body += line + '\n';
    }
  }
  return out;
}

bool drawTourPage(const Section& s, int number, int count, const QString& path) {
  QImage image(kTourWidth, kTourHeight, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, kTourHeight);
  fill.setColorAt(0, QColor(44, 62, 80));
  fill.setColorAt(1, QColor(22, 31, 40));
  p.fillRect(image.rect(), fill);
  const QRect inner = image.rect().adjusted(kTourPadding, kTourPadding, -kTourPadding, -kTourPadding);
  p.setPen(Qt::white);
  p.setFont(QFont(kFontFamily, 26, QFont::Bold));
  // Measured while the title font is still set: a title that wraps to two lines pushes the body
  // down by its full height plus 24 pixels.
  const QRect title = p.boundingRect(inner, Qt::AlignLeft | Qt::TextWordWrap, s.title);
  p.drawText(inner, Qt::AlignLeft | Qt::TextWordWrap, s.title);
  p.setFont(QFont(kFontFamily, 15));
  // simplified() joins the body's lines and blank lines into one paragraph, and Markdown marks in
  // it are drawn as they stand.
  p.drawText(inner.adjusted(0, title.height() + 24, 0, 0), Qt::AlignLeft | Qt::TextWordWrap,
             s.body.simplified());
  p.setFont(QFont(kFontFamily, 11));
  p.drawText(inner, Qt::AlignRight | Qt::AlignBottom, QString("%1 / %2").arg(number).arg(count));
  p.end();
  return image.save(path, "PNG");
}

int makeTour(const QString& in, const QString& dir, const QString& prefix) {
  QString text;
  if (!readText(in, text)) return fail("cannot read " + in);
  const QList<Section> pages = sections(text);
  if (pages.isEmpty()) return fail(in + " has no \"## \" section");
  for (int i = 0; i < pages.size(); ++i) {
    // The number is padded to two digits with zeros: i = 0 gives "_01", i = 11 gives "_12".
    const QString path = QString("%1/%2_%3.png").arg(dir, prefix).arg(i + 1, 2, 10, QChar('0'));
    // The first picture that fails ends the run; those already saved stay in dir.
    if (!drawTourPage(pages[i], i + 1, static_cast<int>(pages.size()), path)) return fail("cannot write " + path);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is made, so this must come first. The
  // offscreen platform lets a build without a display draw text; a value set by the caller is
  // kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The sizes count the program name too: 4 is program, verb and two paths.
  if (args.size() == 4 && args[1] == "credits") return makeCredits(args[2], args[3]);
  if (args.size() == 4 && args[1] == "help") return makeHelp(args[2], args[3]);
  if (args.size() == 5 && args[1] == "tour") return makeTour(args[2], args[3], args[4]);
  return fail("usage: make-app-docs credits|help <in.md> <out>, or tour <in.md> <dir> <prefix>");
}
