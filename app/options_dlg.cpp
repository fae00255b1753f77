/*
 * Shows a ConversionJob in a dialog and reads the controls back into a copy of it. The constructor
 * fills the controls first and connects their signals afterwards, then brings the display up to
 * date once by hand. From then on a change to a control that bears on validity runs
 * ShowProblems(), which has the engine check the job the controls describe. Its findings appear
 * beside the paper or the recognition controls, and OK stays disabled while there are any.
 */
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
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "dialog_controls.h"
#include "paper_units.h"
#include "pagevane/ocr.h"
#include "res/strings.h"

namespace {

// The paper combo's data beside the engine's paper names.
const QString kAsImageData = QStringLiteral("image");
// Both words share the combo's data with the engine's names, so neither may equal one that
// paperNames() returns.
const QString kCustomData = QStringLiteral("custom");

// The orientation combo's items: the paper follows each page, or is turned
// as chosen (the engine's "-portrait" and "-landscape").
constexpr const char* kOrientationSuffixes[] = {"", "-portrait", "-landscape"};

// Paper of a few millimetres up to a few metres.
constexpr double kMinPaperMm = 10;
constexpr double kMaxPaperMm = 5000;
// What the size boxes hold while no paper is set: an upright A4 sheet.
constexpr double kDefaultWidthMm = 210;
constexpr double kDefaultHeightMm = 297;

// Hands the control back with its own type, so that it can be made, named and assigned in one
// expression.
template <typename Control>
Control* Named(Control* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

QDoubleSpinBox* MakeMillimetres(const char* name, QWidget* parent)
{
    auto* box = Named(new QDoubleSpinBox(parent), name);
    // Has to come before any value is set: a new spin box stops at 99.99 and would cut 210 down to
    // that.
    box->setRange(kMinPaperMm, kMaxPaperMm);
    // Values are rounded to this precision when set, so 35.28 is kept as 35.3.
    box->setDecimals(1);
    box->setSuffix(Text(pagevane::ui::kMillimetres));
    return box;
}

QLineEdit* MakeText(const std::string& value, const char* name, QWidget* parent)
{
    auto* edit = Named(new QLineEdit(QString::fromStdString(value), parent), name);
    edit->setPlaceholderText(Text(pagevane::ui::kFromTiffTags));
    return edit;
}

QLabel* MakeProblemLabel(const char* name, QWidget* parent)
{
    auto* label = Named(new QLabel(parent), name);
    // Problem texts are shown literally; a '<' in one is not taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #b00020"));
    label->hide();
    return label;
}

void ShowProblemAt(QLabel* label, const QStringList& texts)
{
    label->setText(texts.join(u'\n'));
    // A label without a problem is hidden, so that it takes up no room in the form.
    label->setVisible(!texts.isEmpty());
}

}  // namespace

COptionsDlg::COptionsDlg(const pagevane::ConversionJob& job, QWidget* parent) : QDialog(parent), m_job(job)
{
    using namespace pagevane::ui;
    const pagevane::ConversionOptions& options = job.options;
    setWindowTitle(Text(kOptionsCaption));

    m_cboPaper = Named(new QComboBox(this), kPaperName);
    m_cboPaper->addItem(Text(kPaperAsImage), kAsImageData);
    for (const std::string& name : pagevane::paperNames()) {
        // The name is both the text and the data; SelectPaper() and ChosenPaper() go by the data.
        m_cboPaper->addItem(QString::fromStdString(name), QString::fromStdString(name));
    }
    m_cboPaper->addItem(Text(kPaperCustom), kCustomData);
    m_cboPaper->setMaxVisibleItems(12);
    m_cboOrientation = Named(new QComboBox(this), kOrientationName);
    // The order has to match kOrientationSuffixes, as the item's index picks the suffix.
    for (const char* text : {kOrientationFollow, kOrientationPortrait, kOrientationLandscape}) {
        m_cboOrientation->addItem(Text(text));
    }
    m_spnWidth = MakeMillimetres(kWidthName, this);
    m_spnHeight = MakeMillimetres(kHeightName, this);
    // Needs both combos filled and both size boxes made, since it sets all four.
    SelectPaper(options.paper);
    m_radShrink = new QRadioButton(Text(kFitShrink), this);
    // Radio buttons with the same parent exclude each other, so m_radFill alone tells which way is
    // chosen.
    m_radFill = Named(new QRadioButton(Text(kFitFill), this), kFillName);
    (options.fitFill ? m_radFill : m_radShrink)->setChecked(true);
    m_chkPdfa = MakeCheckBox(kPdfa, kPdfaName, this);
    m_chkPdfa->setChecked(options.pdfa);
    m_chkBilevelG4 = MakeCheckBox(kBilevelG4, kBilevelName, this);
    m_chkBilevelG4->setChecked(options.bilevel == pagevane::BilevelCoding::G4);
    m_edtTitle = MakeText(options.title, kTitleName, this);
    m_edtAuthor = MakeText(options.author, kAuthorName, this);
    m_edtSubject = MakeText(options.subject, kSubjectName, this);
    m_edtKeywords = MakeText(options.keywords, kKeywordsName, this);
    m_chkSkip = MakeCheckBox(kSkipUpToDate, kSkipName, this);
    m_chkSkip->setChecked(job.skipExisting);
    m_chkSalvage = MakeCheckBox(kSalvage, kSalvageName, this);
    m_chkSalvage->setChecked(options.salvage);
    m_chkSalvage->setToolTip(Text(kSalvageTip));
    m_chkOcr = MakeCheckBox(kOcr, kOcrName, this);
    m_chkOcr->setChecked(options.ocr);
    m_chkOcr->setToolTip(Text(kOcrTip));
    m_cboOcrLanguages = Named(new QComboBox(this), kOcrLanguagesName);
    // Editable because several languages are joined by '+', as in "eng+deu", and the list offers
    // them only one by one.
    m_cboOcrLanguages->setEditable(true);
    for (const std::string& language : pagevane::installedOcrLanguages()) {
        // This is Tesseract's data for detecting orientation and script, not a language to
        // recognise.
        if (language != "osd") {
            m_cboOcrLanguages->addItem(QString::fromStdString(language));
        }
    }
    // In an editable combo this sets the text even when no item matches, so a joined choice or a
    // language that is not installed still shows.
    m_cboOcrLanguages->setCurrentText(QString::fromStdString(options.ocrLanguages));
    m_chkSidecar = MakeCheckBox(kSidecar, kSidecarName, this);
    m_chkSidecar->setChecked(options.sidecar);
    m_chkSidecar->setToolTip(Text(kSidecarTip));
    m_lblPaperProblem = MakeProblemLabel(kPaperProblemName, this);
    m_lblOcrProblem = MakeProblemLabel(kOcrProblemName, this);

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
    pageForm->addRow(Text(kOrientationLabel), m_cboOrientation);
    pageForm->addRow(Text(kCustomSizeLabel), size);
    pageForm->addRow(Text(kFitLabel), fit);
    pageForm->addRow(QString(), m_lblPaperProblem);
    pageForm->addRow(QString(), m_chkPdfa);
    pageForm->addRow(QString(), m_chkBilevelG4);

    auto* document = new QGroupBox(Text(kDocumentGroup), this);
    auto* documentForm = new QFormLayout(document);
    documentForm->addRow(Text(kTitleLabel), m_edtTitle);
    documentForm->addRow(Text(kAuthorLabel), m_edtAuthor);
    documentForm->addRow(Text(kSubjectLabel), m_edtSubject);
    documentForm->addRow(Text(kKeywordsLabel), m_edtKeywords);

    m_buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), kButtonsName);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(page);
    layout->addWidget(document);
    layout->addWidget(m_chkSkip);
    layout->addWidget(m_chkSalvage);
    // Offered only where the program can recognise text at all.
    if (pagevane::ocrAvailable()) {
        auto* ocr = new QFormLayout;
        ocr->addRow(m_chkOcr);
        ocr->addRow(Text(kOcrLanguageLabel), m_cboOcrLanguages);
        ocr->addRow(QString(), m_chkSidecar);
        ocr->addRow(QString(), m_lblOcrProblem);
        layout->addLayout(ocr);
        for (QWidget* control : {static_cast<QWidget*>(m_cboOcrLanguages), static_cast<QWidget*>(m_chkSidecar)}) {
            connect(m_chkOcr, &QCheckBox::toggled, control, &QWidget::setEnabled);
            // toggled is sent only when the box changes, so the starting state is set by hand.
            control->setEnabled(options.ocr);
        }
    } else {
        // These are children of the dialog but in no layout here; left visible, they would lie
        // over the other controls.
        m_chkOcr->hide();
        m_cboOcrLanguages->hide();
        m_chkSidecar->hide();
    }
    layout->addWidget(m_buttons);

    // Connected ahead of ShowProblems(), so on a change of paper the controls are enabled or
    // disabled first.
    connect(m_cboPaper, &QComboBox::currentIndexChanged, this, &COptionsDlg::ShowPaperControls);
    // Every change is judged at once.
    for (QComboBox* combo : {m_cboPaper, m_cboOrientation}) {
        connect(combo, &QComboBox::currentIndexChanged, this, &COptionsDlg::ShowProblems);
    }
    connect(m_cboOcrLanguages, &QComboBox::currentTextChanged, this, &COptionsDlg::ShowProblems);
    for (QDoubleSpinBox* box : {m_spnWidth, m_spnHeight}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, &COptionsDlg::ShowProblems);
    }
    for (QCheckBox* box : {m_chkPdfa, m_chkBilevelG4, m_chkOcr}) {
        connect(box, &QCheckBox::toggled, this, &COptionsDlg::ShowProblems);
    }
    // The two buttons switch together, so listening to one of them is enough.
    connect(m_radFill, &QRadioButton::toggled, this, &COptionsDlg::ShowProblems);
    // The controls were filled before the connections existed, so neither method has run yet.
    ShowPaperControls();
    ShowProblems();
}

void COptionsDlg::SelectPaper(const std::optional<pagevane::PaperSize>& paper)
{
    // Set for a named paper too, so that a change to the custom item starts from that paper's
    // size.
    m_spnWidth->setValue(paper ? MmOfPoints(paper->width) : kDefaultWidthMm);
    m_spnHeight->setValue(paper ? MmOfPoints(paper->height) : kDefaultHeightMm);
    if (!paper) {
        m_cboPaper->setCurrentIndex(m_cboPaper->findData(kAsImageData));
        return;
    }
    QString name = QString::fromStdString(pagevane::paperNameOf(*paper));
    // Stops before index 0, whose empty suffix would match every name. A name ending in
    // "-landscape" matches at 2, loses the suffix and selects orientation item 2; a name without a
    // suffix leaves the orientation as it is.
    for (int i = static_cast<int>(std::size(kOrientationSuffixes)) - 1; i > 0; --i) {
        const QString suffix = QString::fromLatin1(kOrientationSuffixes[i]);
        if (name.endsWith(suffix)) {
            name.chop(suffix.size());
            m_cboOrientation->setCurrentIndex(i);
            break;
        }
    }
    // A size without a name is shown as custom, and so is a name the combo does not list, for
    // which findData() gives -1. The size boxes already hold the measurements.
    const int index = m_cboPaper->findData(name.isEmpty() ? kCustomData : name);
    m_cboPaper->setCurrentIndex(index >= 0 ? index : m_cboPaper->findData(kCustomData));
}

std::optional<pagevane::PaperSize> COptionsDlg::ChosenPaper() const
{
    const QString chosen = m_cboPaper->currentData().toString();
    if (chosen == kAsImageData) {
        return std::nullopt;
    }
    if (chosen == kCustomData) {
        return pagevane::PaperSize{PointsOfMm(m_spnWidth->value()), PointsOfMm(m_spnHeight->value())};
    }
    // A combo with no current item reports -1, which is raised to 0, the empty suffix.
    const char* suffix = kOrientationSuffixes[std::max(0, m_cboOrientation->currentIndex())];
    // The engine reads the paper name and the orientation as one word, the same form that
    // SelectPaper() takes apart.
    return pagevane::parsePaper(chosen.toStdString() + suffix);
}

void COptionsDlg::ShowPaperControls()
{
    const QString chosen = m_cboPaper->currentData().toString();
    // Controls are only disabled, never reset, so their values are still there when the paper is
    // changed back.
    m_spnWidth->setEnabled(chosen == kCustomData);
    m_spnHeight->setEnabled(chosen == kCustomData);
    // A custom paper is sized as wanted; orientation is a named paper's.
    m_cboOrientation->setEnabled(chosen != kAsImageData && chosen != kCustomData);
    // Fitting means nothing without paper.
    m_radShrink->setEnabled(chosen != kAsImageData);
    m_radFill->setEnabled(chosen != kAsImageData);
}

pagevane::ConversionJob COptionsDlg::job() const
{
    // Starting from the job the dialog was given carries over the options that have no control
    // here, the output profile among them.
    pagevane::ConversionJob job = m_job;
    pagevane::ConversionOptions& options = job.options;
    options.paper = ChosenPaper();
    // The fill button may still be checked while it is disabled, so without paper its state is
    // ignored.
    options.fitFill = options.paper && m_radFill->isChecked();
    options.pdfa = m_chkPdfa->isChecked();
    options.bilevel = m_chkBilevelG4->isChecked() ? pagevane::BilevelCoding::G4 : pagevane::BilevelCoding::Smallest;
    options.title = m_edtTitle->text().toStdString();
    options.author = m_edtAuthor->text().toStdString();
    options.subject = m_edtSubject->text().toStdString();
    options.keywords = m_edtKeywords->text().toStdString();
    job.skipExisting = m_chkSkip->isChecked();
    options.salvage = m_chkSalvage->isChecked();
    // The box is filled from the job even where recognition is not available and the box is
    // hidden, so availability is asked again.
    options.ocr = m_chkOcr->isChecked() && pagevane::ocrAvailable();
    // A blank field leaves the job's languages as they were instead of passing on an empty choice.
    if (const QString languages = m_cboOcrLanguages->currentText().trimmed(); !languages.isEmpty()) {
        options.ocrLanguages = languages.toStdString();
    }
    // The text comes from recognition: without it there is none to save.
    options.sidecar = options.ocr && m_chkSidecar->isChecked();
    options.sidecarPath.clear();
    return job;
}

std::vector<pagevane::JobProblem> COptionsDlg::problems() const
{
    pagevane::ConversionOptions options = job().options;
    // Only this copy is judged as compact output; the job that job() returns keeps its own
    // profile.
    options.profile = pagevane::OutputProfile::Compact;
    return pagevane::checkOptions(options);
}

void COptionsDlg::ShowProblems()
{
    QStringList paper;
    QStringList ocr;
    const std::vector<pagevane::JobProblem> found = problems();
    for (const pagevane::JobProblem& problem : found) {
        // Whatever is not named here goes to the paper label, so a new JobOption about recognition
        // has to be added to this list to appear in the right place.
        const bool recognition = problem.option == pagevane::JobOption::Ocr ||
                                 problem.option == pagevane::JobOption::OcrLanguages ||
                                 problem.option == pagevane::JobOption::OcrRotate ||
                                 problem.option == pagevane::JobOption::Sidecar;
        (recognition ? ocr : paper).append(QString::fromStdString(problem.text));
    }
    ShowProblemAt(m_lblPaperProblem, paper);
    ShowProblemAt(m_lblOcrProblem, ocr);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(found.empty());
}
