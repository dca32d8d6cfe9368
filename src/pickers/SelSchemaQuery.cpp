/*
 * Lists the general query schemes in a single-column grid and, on OK or a double-click, takes the
 * id and name from the current row of cdsSchemaQuery, which FormShow fills.
 */
#include "pickers/SelSchemaQuery.h"

#include <QPushButton>
#include <QTableView>

#include "platform/ui/models.h"
#include "platform/ui/widgets.h"
#include "server/CommFunc.h"
#include "server/ServerPackage.h"

namespace korvane {

TFrmSelSchemaQuery::TFrmSelSchemaQuery(QWidget* parent)
    : PickerDialog(QStringLiteral("FrmSelSchemaQuery"), QStringLiteral("综合查询方案选择"), QSize(407, 477),
                   Sizing::Fixed, Placement::Desktop, parent) {
    ListPicker p = BuildListPicker(
        {QStringLiteral("              请选择一个综合查询方案"),
         QStringLiteral("dxdbgrdSchemaQuery"),
         {"dxdbgrdSchemaQueryColumn1", "S_NAME", QStringLiteral("综合查询方案")}},
        cdsSchemaQuery, [this] { BtnOkClick(); }, [this] { dxdbgrdSchemaQueryDblClick(); });
    KxTopImage1 = p.banner;
    KxSeparator1 = p.separator;
    dxdbgrdSchemaQuery = p.grid;
    dsSchemaQuery = p.model;
    BtnOk = p.ok;
    BtnCancel = p.cancel;
}

// Deleted by hand because cdsSchemaQuery, which the model reads, is gone before the base class
// destructor could remove any child object.
TFrmSelSchemaQuery::~TFrmSelSchemaQuery() { delete dsSchemaQuery; }

void TFrmSelSchemaQuery::FormShow() { QuerySchemes(cdsSchemaQuery); }

void TFrmSelSchemaQuery::BtnOkClick() {
    // Nothing after this line tests for a missing row, so the check has to come before the fields
    // are read.
    RefuseEmptyList(cdsSchemaQuery, "BtnOkClick", "请选择一个查询方案！");
    SchemaID = cdsSchemaQuery.FieldByName("S_ID").AsString();
    SchemaName = cdsSchemaQuery.FieldByName("S_NAME").AsString();
    done(ui::mrOk);
}

void TFrmSelSchemaQuery::dxdbgrdSchemaQueryDblClick() { BtnOkClick(); }

void TFrmSelSchemaQuery::BtnCancelClick() { done(ui::mrCancel); }

}  // namespace korvane
