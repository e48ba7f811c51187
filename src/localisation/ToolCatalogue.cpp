// Texts of the tool pages and their dialogs, in the order zh_CN, zh_TW, ja_JP, ko_KR, en_US.

#include "Localisation.h"
#include "TextCatalogues.h"

#ifndef FOLIVRA_CREDIT_NAME
// Used when the build sets no name of its own. A name given by the build has to expand to a quoted
// string literal, as this one does: the credit texts are put together by the compiler joining
// adjacent literals, and a bare word would not compile there.
#define FOLIVRA_CREDIT_NAME "Folivra"
#endif
// The contact address is shown only when the build is given one.
#ifdef FOLIVRA_CREDIT_ADDRESS
#define CREDIT_ADDRESS_ZH_CN "  ｜  联系邮箱：" FOLIVRA_CREDIT_ADDRESS
// Each language brings its own label and spacing, and the separator belongs to the address part,
// so that a credit line without an address does not end in a dangling bar. Like the name, the
// address has to be a quoted literal.
#define CREDIT_ADDRESS_ZH_TW "  ｜  聯絡信箱：" FOLIVRA_CREDIT_ADDRESS
#define CREDIT_ADDRESS_JA_JP "  ｜  連絡先：" FOLIVRA_CREDIT_ADDRESS
#define CREDIT_ADDRESS_KO_KR "  ｜  이메일: " FOLIVRA_CREDIT_ADDRESS
// Uses the ASCII bar and colon, where the Chinese and Japanese texts have the full-width forms.
#define CREDIT_ADDRESS_EN_US "  |  Email: " FOLIVRA_CREDIT_ADDRESS
#else
// Empty literals instead of undefined names: the credit texts below mention these macros in either
// case, and joining "" to a literal adds nothing. With the name "Ab", the Chinese line is then
// just "制作者：Ab".
#define CREDIT_ADDRESS_ZH_CN ""
#define CREDIT_ADDRESS_ZH_TW ""
#define CREDIT_ADDRESS_JA_JP ""
#define CREDIT_ADDRESS_KO_KR ""
#define CREDIT_ADDRESS_EN_US ""
#endif

// Serves as the key of the credit row, as that row's zh_CN text and as the result of
// toolCreditSource. All three have to be the same characters, since the catalogue is searched by
// the whole text. Name and address are part of the key, so a second spelling elsewhere would stop
// matching once a build sets another name, and the credit would appear in Chinese whatever the
// language.
#define CREDIT_ZH_CN "制作者：" FOLIVRA_CREDIT_NAME CREDIT_ADDRESS_ZH_CN

namespace TextCatalogues {
namespace {

// The column is chosen by toolLanguageIndex: for "设置", slot 4 gives "Settings". A key has to match
// the text at its call site exactly, punctuation included, which is why "浏览" and "浏览..." have
// separate rows. A "%1" has to survive in each translation, or the caller's value has no place to
// go. Long texts are split into adjacent literals that the compiler joins; a comma lost between
// two texts would join those as well, move the later languages one slot forward and leave the last
// slot null.
const RawRow<5> toolRowsRaw[] = {
    // Tool titles: the same in every language.
    {"Corvane", {"Corvane", "Corvane", "Corvane", "Corvane", "Corvane"}},
    {"Pellwick", {"Pellwick", "Pellwick", "Pellwick", "Pellwick", "Pellwick"}},
    {"Marrowby", {"Marrowby", "Marrowby", "Marrowby", "Marrowby", "Marrowby"}},
    {"工具操作", {"工具操作", "工具操作", "ツール操作", "도구 작업", "Tool actions"}},
    {"选择文件", {"选择文件", "選擇檔案", "ファイルを選択", "파일 선택", "Choose files"}},
    {"选择多个图片",
     {"选择多个图片", "選擇多張圖片", "画像を選択", "이미지 선택", "Choose images"}},
    {"选择多个文件夹",
     {"选择多个文件夹", "選擇多個資料夾", "フォルダーを選択", "폴더 선택", "Choose folders"}},
    {"清空列表", {"清空列表", "清空清單", "リストをクリア", "목록 지우기", "Clear list"}},
    {"返回文件管理",
     {"返回文件管理", "返回檔案管理", "ファイル管理に戻る", "파일 관리자로 돌아가기",
      "Back to file manager"}},
    {"移除选中项",
     {"移除选中项", "移除選取項目", "選択した項目を削除", "선택 항목 제거", "Remove selected"}},
    {"文件名", {"文件名", "檔案名稱", "ファイル名", "파일 이름", "File name"}},
    {"所在位置", {"所在位置", "所在位置", "場所", "위치", "Location"}},
    {"大小", {"大小", "大小", "サイズ", "크기", "Size"}},
    {"状态", {"状态", "狀態", "状態", "상태", "Status"}},
    {"就绪", {"就绪", "就緒", "準備完了", "준비됨", "Ready"}},
    {"等待处理", {"等待处理", "等待處理", "処理待ち", "대기 중", "Pending"}},
    {"开始处理", {"开始处理", "開始處理", "処理を開始", "처리 시작", "Start processing"}},
    {"开始导出", {"开始导出", "開始匯出", "エクスポートを開始", "내보내기 시작", "Start export"}},
    {"运行日志", {"运行日志", "執行記錄", "実行ログ", "실행 로그", "Run log"}},
    {"设置", {"设置", "設定", "設定", "설정", "Settings"}},
    {"帮助", {"帮助", "說明", "ヘルプ", "도움말", "Help"}},
    {"关闭", {"关闭", "關閉", "閉じる", "닫기", "Close"}},
    {"尺寸规则：", {"尺寸规则：", "尺寸規則：", "サイズ規則：", "크기 규칙:", "Sizing rule:"}},
    {"补边颜色：", {"补边颜色：", "補邊顏色：", "余白の色：", "여백 색상:", "Padding color:"}},
    {"透明", {"透明", "透明", "透明", "투명", "Transparent"}},
    {"白色", {"白色", "白色", "白", "흰색", "White"}},
    {"黑色", {"黑色", "黑色", "黒", "검은색", "Black"}},
    {"内容居中",
     {"内容居中", "內容置中", "内容を中央に配置", "콘텐츠 가운데 정렬", "Center content"}},
    {"统一输出无损 PNG",
     {"统一输出无损 PNG", "統一輸出無損 PNG", "すべてロスレス PNG で出力", "모두 무손실 PNG로 출력",
      "Output lossless PNG"}},
    {"文件夹含子目录",
     {"文件夹含子目录", "資料夾含子目錄", "サブフォルダーを含める", "하위 폴더 포함",
      "Include subfolders"}},
    {"4 的倍数", {"4 的倍数", "4 的倍數", "4 の倍数", "4의 배수", "Multiple of 4"}},
    {"偶数（2 的倍数）",
     {"偶数（2 的倍数）", "偶數（2 的倍數）", "偶数（2 の倍数）", "짝수(2의 배수)",
      "Even (multiple of 2)"}},
    {"2ⁿ（2 的幂）",
     {"2ⁿ（2 的幂）", "2ⁿ（2 的冪）", "2ⁿ（2 のべき乗）", "2ⁿ(2의 거듭제곱)", "Power of 2"}},
    {"输出位置：", {"输出位置：", "輸出位置：", "出力先：", "출력 위치:", "Output location:"}},
    {"浏览", {"浏览", "瀏覽", "参照", "찾아보기", "Browse"}},
    {"恢复默认", {"恢复默认", "恢復預設", "既定値に戻す", "기본값 복원", "Restore default"}},
    {"裁切透明像素",
     {"裁切透明像素", "裁切透明像素", "透明ピクセルをトリミング", "투명 픽셀 잘라내기",
      "Trim transparent pixels"}},
    {"补边尺寸：", {"补边尺寸：", "補邊尺寸：", "余白サイズ：", "여백 크기:", "Padding size:"}},
    {"无规则（只裁切，不扩图）",
     {"无规则（只裁切，不扩图）", "無規則（僅裁切，不擴圖）",
      "規則なし（トリミングのみ、拡張なし）", "규칙 없음(잘라내기만, 확장 안 함)",
      "No rule (trim only)"}},
    {"已用时间：00:00:00",
     {"已用时间：00:00:00", "已用時間：00:00:00", "経過時間：00:00:00", "경과 시간: 00:00:00",
      "Elapsed: 00:00:00"}},
    {"剩余时间：--:--:--",
     {"剩余时间：--:--:--", "剩餘時間：--:--:--", "残り時間：--:--:--", "남은 시간: --:--:--",
      "Remaining: --:--:--"}},
    {CREDIT_ZH_CN,
     {CREDIT_ZH_CN, "製作者：" FOLIVRA_CREDIT_NAME CREDIT_ADDRESS_ZH_TW,
      "制作者：" FOLIVRA_CREDIT_NAME CREDIT_ADDRESS_JA_JP,
      "제작: " FOLIVRA_CREDIT_NAME CREDIT_ADDRESS_KO_KR,
      "Created by: " FOLIVRA_CREDIT_NAME CREDIT_ADDRESS_EN_US}},
    {"将文件或文件夹拖到这里\n也可以使用上方的选择按钮",
     {"将文件或文件夹拖到这里\n也可以使用上方的选择按钮",
      "將檔案或資料夾拖到這裡\n也可以使用上方的選擇按鈕",
      "ここにファイルまたはフォルダーをドラッグ\nまたは上の選択ボタンを使用",
      "파일 또는 폴더를 여기에 끌어 놓으세요\n또는 위의 선택 버튼을 사용하세요",
      "Drop files or folders here\nor use the selection buttons above"}},
    {"深度清理嵌入式 PSD/PSB 智能对象（较慢）",
     {"深度清理嵌入式 PSD/PSB 智能对象（较慢）", "深度清理內嵌 PSD/PSB 智慧型物件（較慢）",
      "埋め込み PSD/PSB スマートオブジェクトも徹底クリーンアップ（低速）",
      "포함된 PSD/PSB 고급 개체까지 정밀 정리(느림)",
      "Deep-clean embedded PSD/PSB smart objects (slower)"}},
    {"内置离线安全处理，不启动 Adobe Photoshop；保存前后自动校验画布与图层结构。",
     {"内置离线安全处理，不启动 Adobe Photoshop；保存前后自动校验画布与图层结构。",
      "內建離線安全處理，不啟動 Adobe Photoshop；儲存前後自動校驗畫布與圖層結構。",
      "内蔵のオフライン安全処理で、Adobe Photoshop "
      "は起動しません。保存の前後にカンバスとレイヤー構造を自動で検証します。",
      "내장 오프라인 안전 처리로 Adobe Photoshop을 실행하지 않으며, 저장 전후에 캔버스와 레이어 "
      "구조를 자동으로 검증합니다.",
      "Offline safe processing without Adobe Photoshop; validates canvas and layer structure "
      "before and after saving."}},
    {"已选文件列表：支持 PSD / PSB，也可直接拖入文件或文件夹",
     {"已选文件列表：支持 PSD / PSB，也可直接拖入文件或文件夹",
      "已選檔案清單：支援 PSD / PSB，也可直接拖入檔案或資料夾",
      "選択したファイル：PSD / PSB に対応。ファイルやフォルダーを直接ドラッグすることもできます",
      "선택한 파일: PSD / PSB 지원. 파일이나 폴더를 여기에 바로 끌어 놓을 수도 있습니다",
      "Selected files: PSD / PSB supported. You can also drop files or folders here."}},
    {"输出目录（留空＝原位置替换）：",
     {"输出目录（留空＝原位置替换）：", "輸出目錄（留空＝原位置取代）：",
      "出力フォルダー（空欄＝元の場所で置換）：",
      "출력 폴더(비워 두면 원래 위치에서 교체):", "Output folder (empty = replace in place):"}},
    {"留空时直接替换原文件",
     {"留空时直接替换原文件", "留空時直接取代原檔案", "空欄の場合は元のファイルを置き換えます",
      "비워 두면 원본 파일을 바로 교체합니다", "Leave empty to replace the original file"}},
    {"恢复原位置替换",
     {"恢复原位置替换", "恢復原位置取代", "元の場所での置換に戻す", "원래 위치 교체로 되돌리기",
      "Restore in-place replacement"}},
    {"自动：在 PSD/PSB 旁创建同名文件夹",
     {"自动：在 PSD/PSB 旁创建同名文件夹", "自動：在 PSD/PSB 旁建立同名資料夾",
      "自動：PSD/PSB の隣に同じ名前のフォルダーを作成",
      "자동: PSD/PSB 옆에 같은 이름의 폴더 만들기",
      "Automatic: create a same-named folder next to the PSD/PSB"}},
    {"浏览...", {"浏览...", "瀏覽...", "参照...", "찾아보기...", "Browse..."}},
    {"取消后，每个 PNG 保持原 PSD/PSB 的完整画布尺寸和图层坐标",
     {"取消后，每个 PNG 保持原 PSD/PSB 的完整画布尺寸和图层坐标",
      "取消後，每個 PNG 保持原 PSD/PSB 的完整畫布尺寸與圖層座標",
      "オフにすると、各 PNG は元の PSD/PSB のカンバスサイズ全体とレイヤー座標を保持します",
      "선택을 해제하면 각 PNG가 원본 PSD/PSB의 전체 캔버스 크기와 레이어 좌표를 유지합니다",
      "When cleared, each PNG retains the original PSD/PSB canvas size and layer coordinates"}},
    {"清理处理日志",
     {"清理处理日志", "清除處理記錄", "処理ログをクリア", "처리 로그 지우기",
      "Clear processing log"}},
    {"工具设置", {"工具设置", "工具設定", "ツール設定", "도구 설정", "Tool settings"}},
    {"界面语言：",
     {"界面语言：", "介面語言：", "表示言語：", "인터페이스 언어:", "Interface language:"}},
    {"版本号：%1", {"版本号：%1", "版本號：%1", "バージョン：%1", "버전: %1", "Version: %1"}},
    {"帮助 - %1", {"帮助 - %1", "說明 - %1", "ヘルプ - %1", "도움말 - %1", "Help - %1"}},
    // A language chosen during a run, and a slimming worker that never ran or was ended from
    // outside (no exit code of its own to show).
    {"正在处理文件：所选语言会保存，并在下次启动程序时生效。",
     {"正在处理文件：所选语言会保存，并在下次启动程序时生效。",
      "正在處理檔案：所選語言會儲存，並在下次啟動程式時生效。",
      "ファイルを処理中です：選択した言語は保存され、次回の起動時に適用されます。",
      "파일을 처리하는 중입니다: 선택한 언어는 저장되며 다음에 프로그램을 시작할 때 적용됩니다.",
      "Files are being processed: the chosen language is saved and applies the next time the "
      "program starts."}},
    {"瘦身后台异常结束：后台组件无法启动，当前批次 %1 项未处理。",
     {"瘦身后台异常结束：后台组件无法启动，当前批次 %1 项未处理。",
      "瘦身背景程序異常結束：背景元件無法啟動，目前批次 %1 項未處理。",
      "スリム化のバックグラウンド処理が異常終了しました：バックグラウンドコンポーネントを起動できず"
      "、現在のバッチの %1 件は処理されていません。",
      "슬림화 백그라운드 작업이 비정상 종료됨: 백그라운드 구성 요소를 시작할 수 없어 현재 배치의 "
      "%1개 항목이 처리되지 않았습니다.",
      "Slimming worker ended abnormally: the worker could not be started; %1 items of this batch "
      "were not processed."}},
    {"瘦身后台异常结束：后台组件意外终止，当前批次 %1 项未完成。",
     {"瘦身后台异常结束：后台组件意外终止，当前批次 %1 项未完成。",
      "瘦身背景程序異常結束：背景元件意外終止，目前批次 %1 項未完成。",
      "スリム化のバックグラウンド処理が異常終了しました：バックグラウンドコンポーネントが予期せず終"
      "了し、現在のバッチの %1 件は完了していません。",
      "슬림화 백그라운드 작업이 비정상 종료됨: 백그라운드 구성 요소가 예기치 않게 종료되어 현재 "
      "배치의 %1개 항목이 완료되지 않았습니다.",
      "Slimming worker ended abnormally: the worker stopped unexpectedly; %1 items of this batch "
      "are unfinished."}},    // The settings dialog's option of the slimming tool.
    {"保留修改日期", {"保留修改日期", "保留修改日期", "更新日時を保持", "수정한 날짜 유지", "Keep modification dates"}},
    {"瘦身后的文档保留原来的修改日期（在 Windows 上还保留创建日期），如同未被改写。",
     {"瘦身后的文档保留原来的修改日期（在 Windows 上还保留创建日期），如同未被改写。",
      "瘦身後的文件保留原來的修改日期（在 Windows 上還保留建立日期），如同未被改寫。",
      "スリム化したドキュメントは元の更新日時（Windows では作成日時も）をそのまま保持します。",
      "줄인 문서는 원래의 수정한 날짜(Windows에서는 만든 날짜도)를 그대로 유지합니다.",
      "Slimmed documents keep their modification date (and on Windows their creation date), as if "
      "they had not been rewritten."}},
};

} // namespace

// Builds a new list on each call; toolCatalogue calls it once and keeps the resulting map.
QList<Row> toolRows()
{
    // The slot and row counts are deduced from the array, so a new row needs no number changed.
    // Each list gets five texts even where the array holds a null, which becomes an empty string.
    // toolText falls back to the key only when the slot lies beyond the list, so such a gap would
    // show as a blank label, not as the Chinese text.
    return toRows(toolRowsRaw);
}

} // namespace TextCatalogues

// Defined here because the macro with the configured name and address exists only in this source,
// and outside the namespace because Localisation.h declares it globally. It does no lookup itself.
QString toolCreditSource()
{
    // Decoded as UTF-8 just as toRows decodes the keys; another decoding would give a different
    // string, and the credit row would not be found.
    return QString::fromUtf8(CREDIT_ZH_CN);
}
