#include "ui/qt/file_list_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include "engine/catalog/sqlite3_wrapper.h"
#include "engine/job_window.h"
#include "tasks/backup_task.h"
#include "ui/qt/message_box.h"

namespace {

constexpr int kColumnWidths[] = {150, 300, 100};
const char* const kColumnTitles[] = {"名前", "場所", "サイズ"};

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FileListModel::FileListModel(Catalog& catalog, QObject* parent)
    : QAbstractTableModel(parent), catalog_(catalog) {
  try {
    row_count_ = catalog_.CountFiles();
  } catch (const SQLite3_Exception&) {
    row_count_ = 0;  // a catalog that refuses work shows an empty list
  }
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : row_count_;
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::TextAlignmentRole && index.column() == 2)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  if (page_first_ != top_row_) LoadPage(top_row_);
  const int k = index.row() - page_first_;
  if (k < 0 || k >= static_cast<int>(page_.size())) return {};
  const FileListRow& row = page_[static_cast<std::size_t>(k)];
  switch (index.column()) {
    case 0: return FromUtf8(row.filename);
    case 1: return FromUtf8(row.location);
    default: return FromUtf8(tasks::FormatSize(row.filesize));
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 2) return {};
  if (role == Qt::DisplayRole) return QString::fromUtf8(kColumnTitles[section]);
  if (role == Qt::TextAlignmentRole && section == 2)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

void FileListModel::SetTopRow(int row) {
  if (row < 0 || row == top_row_) return;
  top_row_ = row;
}

void FileListModel::ClickColumn(int column) {
  if (column < 0 || column > 2) return;
  descending_[static_cast<std::size_t>(column)] = !descending_[static_cast<std::size_t>(column)];
  sort_column_ = static_cast<FileListColumn>(column);
  MarkStale();
  if (row_count_ > 0) emit dataChanged(index(0, 0), index(row_count_ - 1, 2));
}

void FileListModel::MarkStale() { page_first_ = -1; }

bool FileListModel::Descending(FileListColumn column) const {
  return descending_[static_cast<std::size_t>(column)];
}

std::string_view FileListModel::OrderText() const {
  return FileListOrder(sort_column_, Descending(sort_column_));
}

// A failed read keeps the rows read before it; the rest show no text.
void FileListModel::LoadPage(int first_row) const {
  page_.clear();
  ++page_loads_;
  try {
    catalog_.ReadFilePage(sort_column_, Descending(sort_column_), first_row, Catalog::kPageRows,
                          page_);
  } catch (const SQLite3_Exception&) {
  }
  page_first_ = first_row;
}

CFileListDlg::CFileListDlg(Catalog& catalog, std::int64_t selected_bytes, QWidget* parent)
    : QDialog(parent), model_(catalog), list_(new QTableView(this)) {
  setWindowTitle(QStringLiteral("ファイル一覧"));
  setSizeGripEnabled(true);

  list_->setModel(&model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->horizontalHeader()->setSortIndicatorShown(true);
  list_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
  for (int column = 0; column < 3; ++column) list_->setColumnWidth(column, kColumnWidths[column]);
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    model_.ClickColumn(column);
    list_->horizontalHeader()->setSortIndicator(
        column, model_.Descending(model_.SortColumn()) ? Qt::DescendingOrder : Qt::AscendingOrder);
    list_->viewport()->update();
  });
  // The page follows the top row before the rows are drawn again.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    model_.SetTopRow(list_->rowAt(0));
    list_->viewport()->update();
  });

  auto* size_row = new QHBoxLayout;
  size_row->addWidget(new QLabel(QStringLiteral("総ファイルサイズ："), this));
  size_row->addWidget(new QLabel(QString::fromStdString(tasks::FormatSize(selected_bytes)), this));
  size_row->addStretch();

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* proceed = buttons->addButton(QStringLiteral("続行(&C)"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
  proceed->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(size_row);
  layout->addWidget(buttons);
  resize(600, 400);
}

bool CFileListDlg::Ask() { return exec() == QDialog::Accepted; }

void CFileListDlg::resizeEvent(QResizeEvent* event) {
  model_.MarkStale();
  QDialog::resizeEvent(event);
}
