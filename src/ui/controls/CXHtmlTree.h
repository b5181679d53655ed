#pragma once

#include "ui/model/CheckTreeState.h"

#include <QTreeWidget>

namespace qis::ui {

// The folder tree with three-state check boxes: checking an item checks its
// whole subtree, and a folder shows checked, unchecked or partly checked
// as the items below it are. The rules are CheckTreeState's; this widget
// shows them and takes the user's clicks.
class CXHtmlTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit CXHtmlTree(QWidget* parent = nullptr);

    // A new unchecked item, the last child of `parent` (top level for null).
    QTreeWidgetItem* insertItem(QTreeWidgetItem* parent, const QString& text);
    // The children `parent` gets between these two calls are added to it in
    // one step when the second comes (a folder of thousands of files would
    // otherwise make the view relayout once per file).
    void beginChildren(QTreeWidgetItem* parent);
    void endChildren();
    // Removes the item with everything below it.
    void removeItem(QTreeWidgetItem* item);
    void removeAll();

    void SetCheck(QTreeWidgetItem* item, bool checked);
    [[nodiscard]] bool GetCheck(QTreeWidgetItem* item) const;
    // The item's own check flag (not what its children make of it).
    [[nodiscard]] bool ownCheck(QTreeWidgetItem* item) const;
    void setItemEnabled(QTreeWidgetItem* item, bool enabled);
    [[nodiscard]] int stateImage(QTreeWidgetItem* item) const;

signals:
    // After a check change, by the user or by SetCheck.
    void checkboxClicked(QTreeWidgetItem* item, bool checked);
    // Enter or Return on the current item: it is to be opened.
    void openRequested(QTreeWidgetItem* item);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] CheckTreeState::ItemId idOf(QTreeWidgetItem* item) const;
    // Shows the states of the item, everything below it and its ancestors.
    void refresh(QTreeWidgetItem* item);
    void showState(QTreeWidgetItem* item);
    void userToggled(QTreeWidgetItem* item);

    CheckTreeState state_;
    bool updating_ = false;
    QTreeWidgetItem* batchParent_ = nullptr;
    QList<QTreeWidgetItem*> batch_;
};

// The file list with a check box per row and one in the first column's
// header that checks or clears every row. A click on a header elsewhere
// sorts by that column. Rows are numbered in the order they were added,
// whatever order a sort shows them in.
class CCheckListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // A column whose cells hold a number here sorts by it rather than by
    // its text (times and sizes); a cell without one sorts first.
    static constexpr int kSortRole = Qt::UserRole + 41;

    explicit CCheckListCtrl(QWidget* parent = nullptr);

    QTreeWidgetItem* addRow(const QStringList& texts);
    void clearRows();
    void setRowChecked(int row, bool checked);
    [[nodiscard]] bool rowChecked(int row) const;
    // The row added as `row`-th (from 0), wherever the sort shows it.
    [[nodiscard]] QTreeWidgetItem* rowItem(int row) const;
    [[nodiscard]] int rowOf(const QTreeWidgetItem* item) const;
    [[nodiscard]] bool headerChecked() const { return state_.headerChecked(); }
    // A click on the header box.
    void clickHeader();
    // Where the header box is drawn, in the header's viewport.
    [[nodiscard]] QRect headerBoxRect() const;

signals:
    void rowCheckChanged(int row, bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showHeader();
    CheckListState state_;
    QList<QTreeWidgetItem*> rows_;
    QString firstColumn_;
    bool updating_ = false;
    bool boxPressed_ = false;
};

} // namespace qis::ui
