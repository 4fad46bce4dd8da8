/*
 * Walks a widget tree and compares, for every text it can measure, the pixels the text needs with
 * the pixels the widget has for it. misfits() starts a Walker at the root. Its visit() recurses
 * through the children and picks a measuring method by widget class, and each of those ends in
 * note(), which drops excused texts, prints the optional report and collects what does not fit.
 * describe() turns the collected list into text. Nothing here shows or lays out a widget, so the
 * sizes compared are the ones the caller left.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QtDebug>

namespace {

// The protected measuring functions of the widgets, reached through member
// pointers taken in a derived class.
struct ButtonAccess : QPushButton {
    using QPushButton::initStyleOption;
};
// The using-declaration changes only the access. The member pointer taken through this struct
// still has the type of a QCheckBox member, so it can be applied to an ordinary QCheckBox, and no
// object of the struct is needed.
struct CheckAccess : QCheckBox {
    using QCheckBox::initStyleOption;
};
struct RadioAccess : QRadioButton {
    using QRadioButton::initStyleOption;
};
struct HeaderAccess : QHeaderView {
    using QHeaderView::sectionSizeFromContents;
};
struct TabAccess : QTabBar {
    using QTabBar::minimumTabSizeHint;
};

// Climbs from w to root and puts each name in front, so the path reads downwards. A widget without
// an object name appears under its class name: a label lab_a in an unnamed QWidget below win gives
// win/QWidget/lab_a.
QString pathOf(const QWidget *w, const QWidget *root)
{
    QStringList names;
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        names.prepend(p->objectName().isEmpty() ? QString::fromLatin1(p->metaObject()->className()) : p->objectName());
        if (p == root)
            break;
    }
    return names.join(QLatin1Char('/'));
}

// Widest line of a plain text, mnemonics removed for buttons.
int lineWidth(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

QString withoutMnemonic(QString text)
{
    // An escaped ampersand is parked as a control character while the mnemonic markers are
    // removed, else it would vanish with them: "Save && &Quit" ends as "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Holds one walk. The misfits gather in found in visiting order, a parent before its children.
struct Walker {
    QWidget *root;
    TextFit::Options options;
    QList<TextFit::Misfit> found;

    void note(const QWidget *w, const QString &text, int need, int has)
    {
        // A substring is enough to excuse a text, so a cell or label that embeds such a value is
        // skipped whole, and it is missing from the report too.
        for (const QString &value : options.elidedTexts) {
            if (text.contains(value))
                return;
        }
        if (options.report)
            qInfo().noquote() << QStringLiteral("%1 %2 need %3 has %4")
                                     .arg(need > has ? QStringLiteral("CUT ") : QStringLiteral("ok  "))
                                     .arg(pathOf(w, root) + QStringLiteral(" \"") + text + QLatin1Char('"'))
                                     .arg(need)
                                     .arg(has);
        // An exact fit is whole: need 80 in a room of 80 passes, 81 is a misfit.
        if (need > has)
            found.append({pathOf(w, root), text, need, has});
    }

    // Checks width and height separately, so one label can yield two misfits with the same text.
    void label(QLabel *l)
    {
        const QString text = l->text();
        if (text.isEmpty())
            return;
        // The label's margin lies inside its contents rectangle and has to come off on both sides:
        // 100 px with a margin of 4 leaves 92.
        const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        const bool rich =
            l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (rich) {
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            // A text document brings a margin of its own by default, which would be counted as
            // need although the label's margin is already off the room.
            doc.setDocumentMargin(0);
            doc.setHtml(text);
            if (l->wordWrap()) {
                // The width has to be set before the height is asked for, because the height
                // follows from where the lines break.
                doc.setTextWidth(room.width());
                // Wrapped text is whole when it fits the height and no word
                // runs past the width.
                note(l, text, int(doc.size().height()), room.height());
                note(l, text, int(doc.idealWidth()), room.width());
            } else {
                note(l, text, int(doc.idealWidth()), room.width());
            }
            return;
        }
        const QFontMetrics fm(l->font());
        if (l->wordWrap()) {
            // The very tall rectangle leaves the height open, so only the width decides where the
            // text wraps.
            const QRect need =
                fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | l->alignment(), text);
            // Whole when the wrapped lines fit the height and no word runs
            // past the width (the wrapped box is then wider than the room).
            note(l, text, need.height(), room.height());
            note(l, text, need.width(), room.width());
            return;
        }
        note(l, text, lineWidth(fm, text), room.width());
        // Each line break adds one line: a text with one break at a font height of 18 needs 36.
        note(l, text, fm.height() * (text.count(QLatin1Char('\n')) + 1), room.height());
    }

    void pushButton(QPushButton *b)
    {
        const QString text = withoutMnemonic(b->text());
        if (text.isEmpty())
            return;
        QStyleOptionButton opt;
        (b->*(&ButtonAccess::initStyleOption))(&opt);
        // The style's contents rectangle leaves out the frame and padding, so need counts only
        // text, icon and menu arrow. A 16 px wide icon adds 20.
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        int need = QFontMetrics(b->font()).horizontalAdvance(text);
        if (!b->icon().isNull())
            need += b->iconSize().width() + 4;
        if (b->menu())
            need += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
        note(b, text, need, room.width());
    }

    // Access gives the way to the protected initStyleOption and contents names the matching style
    // rectangle. That rectangle lies beside the indicator, so the indicator is not part of need.
    template <typename Access, typename Box> void checkable(Box *b, QStyle::SubElement contents)
    {
        const QString text = withoutMnemonic(b->text());
        if (text.isEmpty())
            return;
        QStyleOptionButton opt;
        (b->*(&Access::initStyleOption))(&opt);
        const QRect room = b->style()->subElementRect(contents, &opt, b);
        int need = QFontMetrics(b->font()).horizontalAdvance(text);
        if (!b->icon().isNull())
            need += b->iconSize().width() + 4;
        note(b, text, need, room.width());
    }

    void header(QHeaderView *h)
    {
        if (!h->model() || h->orientation() != Qt::Horizontal)
            return;
        for (int logical = 0; logical < h->count(); ++logical) {
            if (h->isSectionHidden(logical) || h->sectionSize(logical) <= 0)
                continue;
            const QString text = h->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            // The header's own size hint includes the style's margins, which the bare text width
            // would miss.
            const int need = (h->*(&HeaderAccess::sectionSizeFromContents))(logical).width();
            note(h, text, need, h->sectionSize(logical));
        }
    }

    // The cells of a table: display text, picture and the view's text
    // margins against the column's width.
    void cells(QTableView *v)
    {
        QAbstractItemModel *model = v->model();
        if (!model)
            return;
        // The margin counts on both sides of the text and again around a picture. With a metric of
        // 2 it is 3, so a 50 px text needs 56, and with a 16 px picture 78.
        const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (v->isRowHidden(row))
                continue;
            for (int column = 0; column < model->columnCount(); ++column) {
                if (v->isColumnHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty())
                    continue;
                QFont font = v->font();
                const QVariant fontData = index.data(Qt::FontRole);
                // A font from the model may set only some attributes, such as bold. resolve()
                // takes the others from the view's font.
                if (fontData.canConvert<QFont>())
                    font = qvariant_cast<QFont>(fontData).resolve(font);
                int need = QFontMetrics(font).horizontalAdvance(text) + 2 * margin;
                const QVariant picture = index.data(Qt::DecorationRole);
                if (picture.isValid() && !picture.isNull()) {
                    QSize size = v->iconSize();
                    if (picture.canConvert<QPixmap>() && !qvariant_cast<QPixmap>(picture).isNull())
                        size = qvariant_cast<QPixmap>(picture).size();
                    need += size.width() + 2 * margin;
                }
                note(v, text, need, v->columnWidth(column));
            }
        }
    }

    void tabs(QTabBar *t)
    {
        for (int i = 0; i < t->count(); ++i) {
            if (!t->isTabVisible(i))
                continue;
            const int need = (t->*(&TabAccess::minimumTabSizeHint))(i).width();
            note(t, t->tabText(i), need, t->tabRect(i).width());
        }
    }

    void visit(QWidget *w)
    {
        // isVisibleTo() asks whether the widget would be seen if root were shown, so a window that
        // is not on screen can be measured as well. Leaving here drops the whole subtree.
        if (w != root && !w->isVisibleTo(root))
            return;
        // An excused name spares only the widget itself; its children are still visited below.
        if (!options.elidedValues.contains(w->objectName())) {
            if (auto *l = qobject_cast<QLabel *>(w))
                label(l);
            else if (auto *b = qobject_cast<QPushButton *>(w))
                pushButton(b);
            else if (auto *c = qobject_cast<QCheckBox *>(w))
                checkable<CheckAccess>(c, QStyle::SE_CheckBoxContents);
            else if (auto *r = qobject_cast<QRadioButton *>(w))
                checkable<RadioAccess>(r, QStyle::SE_RadioButtonContents);
            else if (auto *h = qobject_cast<QHeaderView *>(w))
                header(h);
            else if (auto *t = qobject_cast<QTabBar *>(w))
                tabs(t);
            // Only the cells are measured here. The table's header is a child widget and gets its
            // turn through the recursion.
            if (auto *v = qobject_cast<QTableView *>(w))
                cells(v);
        }
        for (QObject *child : w->children()) {
            if (auto *cw = qobject_cast<QWidget *>(child)) {
                // A dialog parented to this widget is a window of its own and no part of root's
                // layout.
                if (!cw->isWindow())
                    visit(cw);
            }
        }
    }
};

} // namespace

namespace TextFit {

QList<Misfit> misfits(QWidget *root, const Options &options)
{
    Walker walker{root, options, {}};
    // The variable can only switch the report on, and it does so in the walker's copy, leaving the
    // caller's options as they were.
    if (!qEnvironmentVariableIsEmpty("ZELQ_TEXTFIT_REPORT"))
        walker.options.report = true;
    walker.visit(root);
    return walker.found;
}

// An empty list gives an empty string. One entry reads, for example: win/btn "Save": needs 52 px,
// has 40.
QString describe(const QList<Misfit> &list)
{
    QStringList lines;
    for (const Misfit &m : list)
        lines << QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(m.where, m.text).arg(m.need).arg(m.has);
    return lines.join(QLatin1Char('\n'));
}

} // namespace TextFit
