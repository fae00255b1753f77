/*
 * Fills a modal dialog in its constructor with an icon, a version label, a notice and one
 * accepting button. The widgets are its children, so Qt deletes them with it.
 */
#include "about_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "res/strings.h"
#include "version_text.h"

namespace {

constexpr int kIconSize = 32;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    using namespace pagevane::ui;
    setWindowTitle(QString::fromUtf8(kAboutCaption));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/pagevane.png")).pixmap(kIconSize, kIconSize));
    auto* version = new QLabel(AboutVersion(), this);
    version->setObjectName(QStringLiteral("version"));
    // Plain text stops Qt from guessing at markup, so a "<" in the string shows as written.
    version->setTextFormat(Qt::PlainText);
    auto* notice = new QLabel(QString::fromUtf8(kAboutNotice), this);
    notice->setTextFormat(Qt::PlainText);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8(kOk), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(notice, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);
    // The size follows the layout's contents: a longer notice enlarges the dialog, and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
