#include "options_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialog_controls.h"
#include "pagevane/ocr.h"
#include "res/strings.h"

namespace {

// In PaperChoice's order.
constexpr const char* kPaperTexts[] = {
    pagevane::ui::kPaperAsImage, pagevane::ui::kPaperA4, pagevane::ui::kPaperLetter, pagevane::ui::kPaperLegal,
    pagevane::ui::kPaperA3,      pagevane::ui::kPaperA5, pagevane::ui::kPaperCustom};

// Paper of a few millimetres up to a few metres.
constexpr double kMinPaperMm = 10;
constexpr double kMaxPaperMm = 5000;

template <typename Control>
Control* Named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QDoubleSpinBox* MakeMillimetres(double value, const char* name, QWidget* parent)
{
    auto* box = Named(new QDoubleSpinBox(parent), name);
    box->setRange(kMinPaperMm, kMaxPaperMm);
    box->setDecimals(1);
    box->setSuffix(Text(pagevane::ui::kMillimetres));
    box->setValue(value);
    return box;
}

QLineEdit* MakeText(const QString& value, const char* name, QWidget* parent)
{
    auto* edit = Named(new QLineEdit(value, parent), name);
    edit->setPlaceholderText(Text(pagevane::ui::kFromTiffTags));
    return edit;
}

}  // namespace

COptionsDlg::COptionsDlg(const DocumentSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    using namespace pagevane::ui;
    setWindowTitle(Text(kOptionsCaption));

    m_cboPaper = Named(new QComboBox(this), kPaperName);
    for (const char* text : kPaperTexts) {
        m_cboPaper->addItem(Text(text));
    }
    m_cboPaper->setCurrentIndex(static_cast<int>(settings.paper));
    m_spnWidth = MakeMillimetres(settings.customWidthMm, kWidthName, this);
    m_spnHeight = MakeMillimetres(settings.customHeightMm, kHeightName, this);
    m_radShrink = new QRadioButton(Text(kFitShrink), this);
    m_radFill = Named(new QRadioButton(Text(kFitFill), this), kFillName);
    (settings.fitFill ? m_radFill : m_radShrink)->setChecked(true);
    m_chkPdfa = MakeCheckBox(kPdfa, kPdfaName, this);
    m_chkPdfa->setChecked(settings.pdfa);
    m_edtTitle = MakeText(settings.title, kTitleName, this);
    m_edtAuthor = MakeText(settings.author, kAuthorName, this);
    m_edtSubject = MakeText(settings.subject, kSubjectName, this);
    m_edtKeywords = MakeText(settings.keywords, kKeywordsName, this);
    m_chkSkip = MakeCheckBox(kSkipUpToDate, kSkipName, this);
    m_chkSkip->setChecked(settings.skipUpToDate);
    m_chkOcr = MakeCheckBox(kOcr, kOcrName, this);
    m_chkOcr->setChecked(settings.ocr);
    m_chkOcr->setToolTip(Text(kOcrTip));
    m_cboOcrLanguages = Named(new QComboBox(this), kOcrLanguagesName);
    m_cboOcrLanguages->setEditable(true);
    for (const std::string& language : pagevane::installedOcrLanguages()) {
        if (language != "osd") {
            m_cboOcrLanguages->addItem(QString::fromStdString(language));
        }
    }
    m_cboOcrLanguages->setCurrentText(settings.ocrLanguages);

    auto* size = new QHBoxLayout;
    size->addWidget(m_spnWidth);
    size->addWidget(new QLabel(QStringLiteral("\u00D7"), this));
    size->addWidget(m_spnHeight);
    auto* fit = new QHBoxLayout;
    fit->addWidget(m_radShrink);
    fit->addWidget(m_radFill);
    fit->addStretch();

    auto* page = new QGroupBox(Text(kPageGroup), this);
    auto* pageForm = new QFormLayout(page);
    pageForm->addRow(Text(kPaperLabel), m_cboPaper);
    pageForm->addRow(Text(kCustomSizeLabel), size);
    pageForm->addRow(Text(kFitLabel), fit);
    pageForm->addRow(QString(), m_chkPdfa);

    auto* document = new QGroupBox(Text(kDocumentGroup), this);
    auto* documentForm = new QFormLayout(document);
    documentForm->addRow(Text(kTitleLabel), m_edtTitle);
    documentForm->addRow(Text(kAuthorLabel), m_edtAuthor);
    documentForm->addRow(Text(kSubjectLabel), m_edtSubject);
    documentForm->addRow(Text(kKeywordsLabel), m_edtKeywords);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_cboPaper, &QComboBox::currentIndexChanged, this, &COptionsDlg::ShowCustomSize);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
    layout->addWidget(document);
    layout->addWidget(m_chkSkip);
    // Offered only where the program can recognise text at all.
    if (pagevane::ocrAvailable()) {
        auto* ocr = new QFormLayout;
        ocr->addRow(m_chkOcr);
        ocr->addRow(Text(kOcrLanguageLabel), m_cboOcrLanguages);
        layout->addLayout(ocr);
        connect(m_chkOcr, &QCheckBox::toggled, m_cboOcrLanguages, &QWidget::setEnabled);
        m_cboOcrLanguages->setEnabled(settings.ocr);
    } else {
        m_chkOcr->hide();
        m_cboOcrLanguages->hide();
    }
    layout->addWidget(buttons);
    ShowCustomSize();
}

void COptionsDlg::ShowCustomSize()
{
    const auto paper = static_cast<PaperChoice>(m_cboPaper->currentIndex());
    m_spnWidth->setEnabled(paper == PaperChoice::Custom);
    m_spnHeight->setEnabled(paper == PaperChoice::Custom);
    // Fitting means nothing without paper.
    m_radShrink->setEnabled(paper != PaperChoice::AsImage);
    m_radFill->setEnabled(paper != PaperChoice::AsImage);
}

DocumentSettings COptionsDlg::settings() const
{
    DocumentSettings settings = m_settings;
    settings.paper = static_cast<PaperChoice>(m_cboPaper->currentIndex());
    settings.customWidthMm = m_spnWidth->value();
    settings.customHeightMm = m_spnHeight->value();
    settings.fitFill = m_radFill->isChecked();
    settings.pdfa = m_chkPdfa->isChecked();
    settings.title = m_edtTitle->text();
    settings.author = m_edtAuthor->text();
    settings.subject = m_edtSubject->text();
    settings.keywords = m_edtKeywords->text();
    settings.skipUpToDate = m_chkSkip->isChecked();
    settings.ocr = m_chkOcr->isChecked() && pagevane::ocrAvailable();
    if (const QString languages = m_cboOcrLanguages->currentText().trimmed(); !languages.isEmpty()) {
        settings.ocrLanguages = languages;
    }
    return settings;
}
