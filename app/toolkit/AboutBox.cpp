/*
 * Builds the About dialog. aboutText assembles one HTML page from the caller's AboutFacts, a fixed
 * note on the face model and the library table. The constructor shows that page in a read-only
 * browser under the program icon, with a single Close button. The version and every path from
 * facts are HTML-escaped first, so a folder name holding < or & shows as text.
 */
#include "app/toolkit/AboutBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/toolkit/DesktopIntegration.h"

namespace velmora {
namespace {

// One row of the library table; its three fields are UTF-8 literals, converted with
// QString::fromUtf8 when the table is written.
struct Library {
  const char* name;
  const char* use;
  const char* licence;
};

// The libraries the program and its engine are built on, as Debian ships
// them.
constexpr Library kLibraries[] = {
    {"Qt 6", "窗口与对话框", "LGPL-3.0"},
    {"libcurl", "HTTP(S) 请求", "curl (MIT 类)"},
    {"OpenSSL", "MD5、HTTPS", "Apache-2.0"},
    {"Duktape", "JSON 文档脚本", "MIT"},
    {"libxlsxwriter", "导出 .xlsx", "BSD-2-Clause"},
    {"libzip, pugixml", "读取 .xlsx", "BSD-3-Clause, MIT"},
    {"FreeXL", "读取 .xls", "MPL-1.1 / GPL-2.0+ / LGPL-2.1+"},
    {"dlib", "离线引擎：人脸检测与特征点", "BSL-1.0"},
    {"oneDNN", "离线引擎：人脸特征网络的卷积", "Apache-2.0"},
    {"ONNX, Protocol Buffers", "离线引擎：读取人脸特征网络", "Apache-2.0, BSD-3-Clause"},
    {"SQLite", "人脸库、批量对比日志", "公有领域"},
    {"Tesseract, Leptonica", "离线引擎：文字识别", "Apache-2.0, BSD-2-Clause"},
    {"cpp-httplib", "离线引擎的 HTTP 服务", "MIT"},
    {"libjpeg-turbo, libpng", "图片解码", "IJG / BSD-3-Clause, libpng"},
};

// A label and value table row, both escaped, with the value set in code type.
QString row(const QString& label, const QString& value) {
  return QStringLiteral("<tr><td>%1</td><td><code>%2</code></td></tr>")
      .arg(label.toHtmlEscaped(), value.toHtmlEscaped());
}

}  // namespace

// The sections always come in this order: heading with version, files table, model note, library
// table, licence pointer; an empty field in facts still yields its row, with an empty value.
QString aboutText(const AboutFacts& facts) {
  QString html = QStringLiteral("<h3>Velmora %1</h3><p>逐个文件夹检查一组照片是否为同一人。</p>")
                     .arg(facts.version.toHtmlEscaped());
  html += QStringLiteral("<p><b>使用的文件与文件夹</b></p><table>");
  html += row(QStringLiteral("配置文件："), facts.configFile);
  html += row(QStringLiteral("数据文件夹："), facts.dataFolder);
  html += row(QStringLiteral("日志："), facts.logFile);
  html += row(QStringLiteral("批量对比日志："), facts.journalFolder);
  html += row(QStringLiteral("窗口大小与列宽："), facts.layoutFile);
  html += QStringLiteral(
      "</table><p><b>人脸特征模型</b></p><p>离线引擎的人脸特征网络 <code>fr_feature.onnx</code> 来自 npm 包 "
      "<code>faceplugin-face-recognition-js</code> 0.0.1（作者 gitguanqi，MIT 许可）；"
      "早期版本登记的人脸仍用 npm 包 <code>@vladmandic/face-api</code> 的权重查找"
      "（作者 Vladimir Mandic，MIT 许可）。两者均原样随程序发布。</p>");
  html += QStringLiteral("<p><b>所用的库及其许可</b></p><table>");
  // One row per kLibraries entry, in table order, with three cells: name, what it is used for,
  // licence.
  for (const Library& library : kLibraries)
    html +=
        QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
            .arg(QString::fromUtf8(library.name), QString::fromUtf8(library.use), QString::fromUtf8(library.licence));
  // The escaped &lt; and &gt; keep the package-name placeholder visible as text instead of being
  // read as a tag.
  html += QStringLiteral(
      "</table><p>完整的许可文本见 <code>/usr/share/doc/velmora/copyright</code> 及各库的 "
      "<code>/usr/share/doc/&lt;包名&gt;/copyright</code>。</p>");
  return html;
}

// Every child widget gets this dialog as parent, so Qt deletes them together with it.
AboutBox::AboutBox(const AboutFacts& facts, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("关于"));
  setWindowTitle(QStringLiteral("关于 Velmora"));
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(programIcon().pixmap(64, 64));
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* text = new QTextBrowser(this);
  text->setObjectName(QStringLiteral("关于文本"));
  text->setHtml(aboutText(facts));
  // With link opening off, clicking a link does not replace the page shown in the browser.
  text->setOpenLinks(false);
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role, so it ends the dialog through reject.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(560, 520);
}

}  // namespace velmora
