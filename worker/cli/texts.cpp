/*
 * Holds the command line's wording as one constant table, a row per text and a column per
 * language, and turns it into finished strings. A lookup finds the row by its id, takes the column
 * by the numeric value of the language, and puts the caller's values into the numbered
 * placeholders. Counts pass through a small list of English singulars first and fall back to the
 * ordinary lookup. Worker reasons arrive as finished sentences, so they are recognized by
 * comparing them with the worker's own texts, and the value found inside is carried over into the
 * translated row. Nothing here changes at run time, so no call depends on an earlier one.
 */
#include "cli/texts.h"

#include "slim/messages.h"

#include <cstdlib>

namespace cli {

namespace {

// Rows are found by id, so their order in the table is free and need not follow the enum. The
// compiler does not check that each id has a row: an id added to the enum without one still
// compiles, and tr then gives an empty string for it.
struct row {
    // Meant to be unique in the table: the search stops at the first row with the id, so a second
    // row with the same id would never be shown.
    text id;
    // The position is the numeric value of the language enum (en is 0, ko is 4), so the enum, this
    // order and the size 5 have to change together. A row with fewer than five strings still
    // compiles and leaves null pointers at its end, which must not reach std::string. Adjacent
    // literals join into one, as the long texts rely on, so a comma forgotten between two
    // languages merges them and moves the later ones one column forward.
    const char* texts[5];  // en, zh_CN, zh_TW, ja, ko
};

// clang-format off
const row table[] = {
    {text::usage, {
        "usage: Tamsley slim [--deep] [--keep-dates] [--jobs N] [--json] PATH...\n"
        "       Tamsley scan [--deep] [--json] PATH...\n"
        "       Tamsley --help | --version\n"
        "       Tamsley --job FILE\n",
        "用法：Tamsley slim [--deep] [--keep-dates] [--jobs N] [--json] 路径...\n"
        "      Tamsley scan [--deep] [--json] 路径...\n"
        "      Tamsley --help | --version\n"
        "      Tamsley --job 文件\n",
        "用法：Tamsley slim [--deep] [--keep-dates] [--jobs N] [--json] 路徑...\n"
        "      Tamsley scan [--deep] [--json] 路徑...\n"
        "      Tamsley --help | --version\n"
        "      Tamsley --job 檔案\n",
        "使い方：Tamsley slim [--deep] [--keep-dates] [--jobs N] [--json] パス...\n"
        "        Tamsley scan [--deep] [--json] パス...\n"
        "        Tamsley --help | --version\n"
        "        Tamsley --job ファイル\n",
        "사용법: Tamsley slim [--deep] [--keep-dates] [--jobs N] [--json] 경로...\n"
        "        Tamsley scan [--deep] [--json] 경로...\n"
        "        Tamsley --help | --version\n"
        "        Tamsley --job 파일\n"}},
    {text::help, {
        "\nRemoves the list of ancestor documents (photoshop:DocumentAncestors) and the edit history\n"
        "(xmpMM:History) from the XMP metadata of Photoshop documents (PSD and PSB) and of PNG, JPEG\n"
        "and TIFF files, checks every rewritten file against the original and only then replaces it,\n"
        "through a backup.\n\n"
        "  slim PATH...  slim each document; a folder is searched with its subfolders for .psd, .psb,\n"
        "                .png, .jpg, .jpeg, .tif and .tiff files (hidden files, the program's own\n"
        "                temporary and backup files and links that lead out of the folder are left alone)\n"
        "  --deep        clean embedded Photoshop smart objects too, at any depth\n"
        "  --keep-dates  a slimmed document keeps its modification time (and on Windows its creation\n"
        "                time); without it, it has the time of its rewrite\n"
        "  --jobs N      documents at once, 1 to 64, each in a worker process of its own\n"
        "                (default: the number of cores, at most 8)\n"
        "  --json        one JSON object per document, then {\"summary\": ...}, for scripts\n"
        "  scan PATH...  tell for each document what slimming would give back, writing nothing (where\n"
        "                the file system shares extents, a run may save up to one block less)\n"
        "  --job FILE    the interface of the window program: a job file in, report lines out\n\n"
        "Ctrl+C stops after the current document.\n\n"
        "Exit status: 0 every document slimmed or had nothing to remove; 1 a document failed or a\n"
        "path gave no document; 2 usage error; 130 stopped by Ctrl+C.\n",
        "\n从 Photoshop 文档（PSD 与 PSB）及 PNG、JPEG、TIFF 文件的 XMP 元数据中删除祖先文档列表（photoshop:DocumentAncestors）\n"
        "和编辑历史（xmpMM:History），将每个重写后的文档与原文档比对，通过备份安全替换。\n\n"
        "  slim 路径...  瘦身每个文档；文件夹连同子文件夹查找 .psd、.psb、.png、.jpg、\n"
        "                .jpeg、.tif 和 .tiff 文件（跳过隐藏文件、本程序的临时文件和备份文件，以及指向文件夹外的链接）\n"
        "  --deep        同时清理任意层级的嵌入 Photoshop 智能对象\n"
        "  --keep-dates  瘦身后的文档保留原修改时间（Windows 上还保留创建时间）；不加此选项则为重写时的时间\n"
        "  --jobs N      同时处理的文档数，1 到 64，各在独立的后台进程中\n"
        "                （默认：处理器核心数，最多 8）\n"
        "  --json        每个文档输出一个 JSON 对象，最后输出 {\"summary\": ...}，供脚本使用\n"
        "  scan 路径...  不写入任何内容，列出每个文档瘦身后可节省的大小（在共享数据块的文件系统上，\n"
        "                实际瘦身节省的可能最多少一个块）\n"
        "  --job 文件    窗口程序使用的接口：读入任务文件，输出报告行\n\n"
        "按 Ctrl+C 会在当前文档完成后停止。\n\n"
        "退出状态：0 所有文档均已瘦身或无需清理；1 有文档失败或某路径下没有文档；2 用法错误；\n"
        "130 被 Ctrl+C 停止。\n",
        "\n從 Photoshop 文件（PSD 與 PSB）及 PNG、JPEG、TIFF 檔案的 XMP 中繼資料中移除祖先文件清單（photoshop:DocumentAncestors）\n"
        "和編輯記錄（xmpMM:History），將每個重寫後的文件與原文件比對，透過備份安全取代。\n\n"
        "  slim 路徑...  瘦身每個文件；資料夾連同子資料夾尋找 .psd、.psb、.png、.jpg、\n"
        "                .jpeg、.tif 和 .tiff 檔案（略過隱藏檔案、本程式的暫存檔和備份檔，以及指向資料夾外的連結）\n"
        "  --deep        同時清理任意層級的內嵌 Photoshop 智慧型物件\n"
        "  --keep-dates  瘦身後的文件保留原修改時間（Windows 上還保留建立時間）；不加此選項則為重寫時的時間\n"
        "  --jobs N      同時處理的文件數，1 到 64，各在獨立的背景處理程序中\n"
        "                （預設：處理器核心數，最多 8）\n"
        "  --json        每個文件輸出一個 JSON 物件，最後輸出 {\"summary\": ...}，供指令碼使用\n"
        "  scan 路徑...  不寫入任何內容，列出每個文件瘦身後可節省的大小（在共用資料區塊的檔案系統上，\n"
        "                實際瘦身節省的可能最多少一個區塊）\n"
        "  --job 檔案    視窗程式使用的介面：讀入工作檔，輸出報告行\n\n"
        "按 Ctrl+C 會在目前的文件完成後停止。\n\n"
        "結束狀態：0 所有文件皆已瘦身或無需清理；1 有文件失敗或某路徑下沒有文件；2 用法錯誤；\n"
        "130 被 Ctrl+C 停止。\n",
        "\nPhotoshop ドキュメント（PSD と PSB）と PNG・JPEG・TIFF ファイルの XMP メタデータから祖先ドキュメントの一覧\n"
        "（photoshop:DocumentAncestors）と編集履歴（xmpMM:History）を削除し、書き直した各ドキュメントを\n"
        "元と照合してから、バックアップを介して安全に置き換えます。\n\n"
        "  slim パス...  各ドキュメントをスリム化します。フォルダーはサブフォルダーも含めて .psd、.psb、\n"
        "                .png、.jpg、.jpeg、.tif、.tiff を探します（隠しファイル、このプログラムの一時ファイルとバックアップ、\n"
        "                フォルダーの外を指すリンクは対象外）\n"
        "  --deep        埋め込まれた Photoshop スマートオブジェクトも階層を問わずクリーンアップします\n"
        "  --keep-dates  スリム化したドキュメントの更新日時を保持します（Windows では作成日時も）。\n"
        "                指定しない場合は書き直した日時になります\n"
        "  --jobs N      同時に処理するドキュメント数、1 から 64、それぞれ別のワーカープロセスで\n"
        "                （既定：コア数、最大 8）\n"
        "  --json        スクリプト向けに、ドキュメントごとに JSON オブジェクトを 1 行、最後に\n"
        "                {\"summary\": ...} を出力します\n"
        "  scan パス...  何も書き込まずに、各ドキュメントをスリム化すると減るサイズを表示します（エクステントを\n"
        "                共有するファイルシステムでは、実際の削減量が最大 1 ブロック少なくなることがあります）\n"
        "  --job ファイル  ウィンドウプログラム用のインターフェイス：ジョブファイルを読み、報告行を出力\n\n"
        "Ctrl+C を押すと、処理中のドキュメントが終わってから停止します。\n\n"
        "終了ステータス：0 すべてのドキュメントをスリム化したか削除するものがなかった、1 失敗した\n"
        "ドキュメントがあったかドキュメントのないパスがあった、2 使い方の誤り、130 Ctrl+C で停止。\n",
        "\nPhotoshop 문서(PSD 및 PSB)와 PNG·JPEG·TIFF 파일의 XMP 메타데이터에서 상위 문서 목록(photoshop:DocumentAncestors)과\n"
        "편집 기록(xmpMM:History)을 제거하고, 다시 쓴 각 문서를 원본과 대조한 뒤 백업을 거쳐 안전하게\n"
        "교체합니다.\n\n"
        "  slim 경로...  각 문서를 줄입니다. 폴더는 하위 폴더까지 .psd, .psb, .png, .jpg, .jpeg,\n"
        "                .tif, .tiff 파일을 찾습니다(숨김 파일, 이 프로그램의 임시 파일과 백업 파일, 폴더 밖을 가리키는 링크는 제외)\n"
        "  --deep        포함된 Photoshop 고급 개체도 깊이에 관계없이 정리합니다\n"
        "  --keep-dates  줄인 문서의 수정한 날짜를 유지합니다(Windows에서는 만든 날짜도). 지정하지\n"
        "                않으면 다시 쓴 시각이 됩니다\n"
        "  --jobs N      동시에 처리할 문서 수, 1~64, 각각 별도의 작업 프로세스에서\n"
        "                (기본값: 코어 수, 최대 8)\n"
        "  --json        스크립트용으로 문서마다 JSON 개체 한 줄, 마지막에 {\"summary\": ...} 출력\n"
        "  scan 경로...  아무것도 쓰지 않고 각 문서를 줄이면 절약되는 크기를 알려 줍니다(익스텐트를 공유하는\n"
        "                파일 시스템에서는 실제 절약량이 최대 한 블록 적을 수 있음)\n"
        "  --job 파일    창 프로그램용 인터페이스: 작업 파일을 읽고 보고 줄을 출력\n\n"
        "Ctrl+C를 누르면 현재 문서를 마친 뒤 멈춥니다.\n\n"
        "종료 상태: 0 모든 문서를 줄였거나 제거할 것이 없음, 1 실패한 문서가 있거나 문서가 없는 경로가\n"
        "있음, 2 사용법 오류, 130 Ctrl+C로 중지.\n"}},
    {text::unknown_option, {"unknown option: %1", "未知选项：%1", "未知的選項：%1", "不明なオプション：%1", "알 수 없는 옵션: %1"}},
    {text::missing_value, {"option %1 needs a value", "选项 %1 需要一个值", "選項 %1 需要一個值",
                           "オプション %1 には値が必要です", "옵션 %1에 값이 필요합니다"}},
    {text::bad_jobs, {"--jobs takes a whole number from 1 to 64, not %1", "--jobs 需要 1 到 64 的整数，而不是 %1",
                      "--jobs 需要 1 到 64 的整數，而不是 %1", "--jobs には 1 から 64 の整数を指定します（%1 は不可）",
                      "--jobs에는 1~64의 정수가 필요합니다(%1 불가)"}},
    {text::no_path, {"no document or folder given", "未指定文档或文件夹", "未指定文件或資料夾",
                     "ドキュメントまたはフォルダーが指定されていません", "문서나 폴더가 지정되지 않았습니다"}},
    {text::unknown_command, {"unknown command: %1", "未知命令：%1", "未知的命令：%1", "不明なコマンド：%1",
                             "알 수 없는 명령: %1"}},
    {text::job_with_others, {"--job takes exactly one job file and no other argument",
                             "--job 只接受一个任务文件，不能有其他参数", "--job 只接受一個工作檔，不能有其他引數",
                             "--job にはジョブファイルを 1 つだけ指定し、ほかの引数は付けません",
                             "--job에는 작업 파일 하나만 지정하며 다른 인수는 쓸 수 없습니다"}},
    {text::line_done, {"done       %1 (%2 saved)", "已完成     %1（节省 %2）", "已完成     %1（節省 %2）",
                       "完了       %1（%2 削減）", "완료       %1 (%2 절약)"}},
    {text::line_unchanged, {"unchanged  %1 (nothing to remove, %2 saved)", "无需清理   %1（无可删除内容，节省 %2）",
                            "無需清理   %1（無可移除內容，節省 %2）", "変更なし   %1（削除するものなし、%2 削減）",
                            "변경 없음  %1 (제거할 항목 없음, %2 절약)"}},
    {text::line_failed, {"failed     %1: %2 (%3)", "失败       %1：%2（%3）", "失敗       %1：%2（%3）",
                         "失敗       %1：%2（%3）", "실패       %1: %2 (%3)"}},
    {text::line_removable, {"removable  %1 (%2: %3, %4, %5)", "可清理     %1（%2：%3，%4，%5）",
                            "可清理     %1（%2：%3，%4，%5）", "削減可能   %1（%2：%3、%4、%5）",
                            "정리 가능  %1 (%2: %3, %4, %5)"}},
    {text::count_ancestors, {"%1 ancestors", "祖先 %1 个", "祖先 %1 個", "祖先 %1 件", "상위 문서 %1개"}},
    {text::count_history_entries, {"%1 history entries", "历史记录 %1 条", "歷程記錄 %1 筆", "履歴 %1 件", "기록 %1개"}},
    {text::count_embedded, {"%1 embedded documents", "嵌入文档 %1 个", "內嵌文件 %1 個", "埋め込みドキュメント %1 個",
                            "포함된 문서 %1개"}},
    {text::count_documents, {"%1 documents", "%1 个文档", "%1 個文件", "%1 件のドキュメント", "문서 %1개"}},
    {text::line_clean, {"clean      %1 (nothing to remove)", "无需清理   %1（无可删除内容）",
                        "無需清理   %1（無可移除內容）", "削除不要   %1（削除するものなし）",
                        "정리 불필요 %1 (제거할 항목 없음)"}},
    {text::not_found, {"no such file or folder", "文件或文件夹不存在", "檔案或資料夾不存在",
                       "ファイルまたはフォルダーが存在しません", "파일이나 폴더가 없습니다"}},
    {text::not_a_document, {"not a .psd, .psb, .png, .jpg, .jpeg, .tif or .tiff file", "不是 .psd、.psb、.png、.jpg、.jpeg、.tif 或 .tiff 文件",
                            "不是 .psd、.psb、.png、.jpg、.jpeg、.tif 或 .tiff 檔案",
                            ".psd、.psb、.png、.jpg、.jpeg、.tif、.tiff のいずれのファイルでもありません",
                            ".psd, .psb, .png, .jpg, .jpeg, .tif, .tiff 파일이 아닙니다"}},
    {text::no_documents, {"the folder holds no .psd, .psb, .png, .jpg, .jpeg, .tif or .tiff file",
                          "文件夹中没有 .psd、.psb、.png、.jpg、.jpeg、.tif 或 .tiff 文件",
                          "資料夾中沒有 .psd、.psb、.png、.jpg、.jpeg、.tif 或 .tiff 檔案",
                          "フォルダーに .psd、.psb、.png、.jpg、.jpeg、.tif、.tiff のファイルがありません",
                          "폴더에 .psd, .psb, .png, .jpg, .jpeg, .tif, .tiff 파일이 없습니다"}},
    {text::folder_unreadable, {"the folder cannot be read: %1", "无法读取文件夹：%1", "無法讀取資料夾：%1",
                               "フォルダーを読み取れません：%1", "폴더를 읽을 수 없습니다: %1"}},
    {text::summary, {"%1 slimmed, %2 with nothing to remove, %3 failed; %4 saved",
                     "已瘦身 %1 个，无需清理 %2 个，失败 %3 个；共节省 %4",
                     "已瘦身 %1 個，無需清理 %2 個，失敗 %3 個；共節省 %4",
                     "スリム化 %1 件、削除対象なし %2 件、失敗 %3 件、合計 %4 削減",
                     "줄임 %1개, 제거할 항목 없음 %2개, 실패 %3개, 총 %4 절약"}},
    {text::scan_summary, {"%1 with something to remove, %2 clean, %3 failed; %4 removable",
                          "可清理 %1 个，无需清理 %2 个，失败 %3 个；共可节省 %4",
                          "可清理 %1 個，無需清理 %2 個，失敗 %3 個；共可節省 %4",
                          "削減可能 %1 件、削除対象なし %2 件、失敗 %3 件、合計 %4 削減可能",
                          "정리 가능 %1개, 제거할 항목 없음 %2개, 실패 %3개, 총 %4 절약 가능"}},
    {text::interrupted, {"stopped by Ctrl+C; %1 not processed", "已被 Ctrl+C 停止；%1未处理",
                         "已被 Ctrl+C 停止；%1未處理", "Ctrl+C で停止しました。%1は未処理です",
                         "Ctrl+C로 중지됨; %1를 처리하지 않았습니다"}},
    {text::stopping, {"Stopping after the current document...", "将在当前文档完成后停止……",
                      "將在目前的文件完成後停止……", "処理中のドキュメントが終わったら停止します…",
                      "현재 문서를 마친 뒤 멈춥니다..."}},
    {text::child_not_started, {"the worker process could not be started: %1", "无法启动后台进程：%1",
                               "無法啟動背景處理程序：%1", "ワーカープロセスを開始できません：%1",
                               "작업 프로세스를 시작할 수 없습니다: %1"}},
    {text::child_ended, {"the worker process ended unexpectedly while slimming it (exit code %1)",
                         "瘦身时后台进程意外终止（退出码 %1）", "瘦身時背景處理程序意外終止（結束代碼 %1）",
                         "スリム化中にワーカープロセスが異常終了しました（終了コード %1）",
                         "줄이는 중 작업 프로세스가 예기치 않게 끝났습니다 (종료 코드 %1)"}},
    {text::child_ended_by_signal, {"the worker process ended unexpectedly while slimming it (signal %1)",
                                   "瘦身时后台进程意外终止（信号 %1）", "瘦身時背景處理程序意外終止（訊號 %1）",
                                   "スリム化中にワーカープロセスが異常終了しました（シグナル %1）",
                                   "줄이는 중 작업 프로세스가 예기치 않게 끝났습니다 (시그널 %1)"}},
    {text::reason_structure_changed, {"The document's size or layer structure differs before and after saving",
        "保存前后文档尺寸或图层结构不一致", "儲存前後文件尺寸或圖層結構不一致",
        "保存の前後でドキュメントのサイズまたはレイヤー構造が一致しません",
        "저장 전후의 문서 크기 또는 레이어 구조가 일치하지 않습니다"}},
    {text::reason_embedded_structure_changed, {"Structure check of the embedded object failed: %1",
        "嵌入对象结构校验失败：%1", "內嵌物件結構校驗失敗：%1", "埋め込みオブジェクトの構造検証に失敗しました：%1",
        "포함된 개체 구조 검증 실패: %1"}},
    {text::reason_linked_entry_unreadable, {"A linked-file entry cannot be read: %1", "链接文件条目无法读取：%1",
        "連結檔案項目無法讀取：%1", "リンクファイルの項目を読み取れません：%1", "연결 파일 항목을 읽을 수 없습니다: %1"}},
    {text::reason_locked, {"Another process is working on the document; it was left unchanged",
        "文档正由另一个进程处理，未作改动", "文件正由另一個程序處理，未作變更",
        "ドキュメントは別のプロセスが処理中のため、変更していません",
        "다른 프로세스가 문서를 처리하고 있어 변경하지 않았습니다"}},
    {text::reason_read_only, {"The document is read-only; it was left unchanged", "文档为只读，未作改动",
        "文件為唯讀，未作變更", "ドキュメントは読み取り専用のため、変更していません",
        "문서가 읽기 전용이어서 변경하지 않았습니다"}},
    {text::reason_hard_links, {"The document has more than one hard link, and replacing it would leave the old "
        "content under the other names; it was left unchanged",
        "文档有多个硬链接，替换会使其他链接保留旧内容，未作改动", "文件有多個硬連結，取代後其他連結會保留舊內容，未作變更",
        "ドキュメントに複数のハードリンクがあり、置き換えると他のリンクに古い内容が残るため、変更していません",
        "문서에 하드 링크가 여러 개 있어 교체하면 다른 링크에 이전 내용이 남으므로 변경하지 않았습니다"}},
    {text::reason_owner_not_kept, {"The new file could not keep the document's owner or group; it was left unchanged",
        "无法为新文件保留文档的所有者或所属组，未作改动", "無法為新檔案保留文件的擁有者或群組，未作變更",
        "新しいファイルにドキュメントの所有者またはグループを引き継げないため、変更していません",
        "새 파일에 문서의 소유자나 그룹을 유지할 수 없어 변경하지 않았습니다"}},
    {text::reason_in_use, {"Another program has the file open; nothing was changed", "文件正被其他程序打开，未作任何改动",
        "檔案正由其他程式開啟，未作任何變更", "ファイルは別のプログラムで開かれているため、何も変更していません",
        "다른 프로그램이 파일을 열고 있어 아무것도 변경하지 않았습니다"}},
    {text::reason_read_only_attribute, {"The file has the read-only attribute; nothing was changed",
        "文件带有只读属性，未作任何改动", "檔案具有唯讀屬性，未作任何變更",
        "ファイルに読み取り専用属性があるため、何も変更していません",
        "파일에 읽기 전용 속성이 있어 아무것도 변경하지 않았습니다"}},
};
// clang-format on

// English says one thing, more things; the other four languages count with a measure word and
// have one form for any number.
const struct {
    // The id of a count text that also has a row in the table. An id left out here is not an
    // error: tr_count then uses the table's English form for 1 as well.
    text id;
    // Keeps %1 although the number is 1 whenever this form is used, so that it goes through the
    // same fill as the other texts.
    const char* english_one;
} singulars[] = {
    {text::count_ancestors, "%1 ancestor"},
    {text::count_history_entries, "%1 history entry"},
    {text::count_embedded, "%1 embedded document"},
    {text::count_documents, "%1 document"},
};

// The worker's reasons and the row that shows each.
const struct {
    // Names the worker's message, whose wording is fetched when a reason is compared. No copy of
    // that wording is kept here, so a change to it in the worker needs no change in this list.
    slim::message worker;
    // The row must take the same value as the worker's message: %1 where that message carries one,
    // no placeholder where it has none. Otherwise the value is lost, or a bare %1 is shown.
    text shown;
} reasons[] = {
    {slim::message::reason_structure_changed, text::reason_structure_changed},
    {slim::message::reason_embedded_structure_changed, text::reason_embedded_structure_changed},
    {slim::message::reason_linked_entry_unreadable, text::reason_linked_entry_unreadable},
    {slim::message::reason_locked, text::reason_locked},
    {slim::message::reason_read_only, text::reason_read_only},
    {slim::message::reason_hard_links, text::reason_hard_links},
    {slim::message::reason_owner_not_kept, text::reason_owner_not_kept},
    {slim::message::reason_in_use, text::reason_in_use},
    {slim::message::reason_read_only_attribute, text::reason_read_only_attribute},
};

// Replaces %1 to %9 by the values in a single walk over the pattern. Inserted values are not
// looked at again, so a percent sign in a file name does no harm: the pattern "%1: %2" with the
// values "a%2.psd" and "locked" gives "a%2.psd: locked". Replacing one placeholder after another
// over the whole string would put "locked" into the file name too.
std::string fill(const std::string& pattern, const std::vector<std::string>& values) {
    std::string filled;
    // Walking byte by byte is enough for UTF-8 texts, because all bytes of a multi-byte character
    // are 0x80 or above and none can be taken for a percent sign or a digit.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The second condition keeps the look at the next character inside the pattern; a percent
        // sign at the very end is copied as it is.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            // A single digit is read, so "%10" means the first value followed by a 0. A character
            // that is no digit gives a number below 0 or above 9; a space, for example, gives -16.
            const int number = pattern[i + 1] - '0';
            // Values count from 1, so %0 is no placeholder. A number without a value stays in the
            // text as written: %3 with two values comes out as "%3", which makes a missing
            // argument visible instead of reading past the vector.
            if (number >= 1 && number <= static_cast<int>(values.size())) {
                filled += values[static_cast<std::size_t>(number - 1)];
                // Steps over the digit; the loop's own increment then steps over to the character
                // after it.
                ++i;
                continue;
            }
        }
        // Reached also by a percent sign that starts no placeholder. There is no escape for it:
        // "%%1" with the value 5 gives "%5", since the first sign is copied and the second starts
        // a placeholder.
        filled += pattern[i];
    }
    return filled;
}

}  // namespace

// Decides by the beginning of the name and, for Chinese, by a marker anywhere in it. Encoding
// suffixes therefore need no removal: "zh_TW.UTF-8" gives zh_tw and "ja_JP.eucJP" gives ja. The
// comparison is case-sensitive, so the name has to come in the usual spelling with a lower-case
// language code.
language language_of_locale(const std::string& name) {
    // With the start position 0, rfind can only match at the front of the name, which makes this a
    // prefix test. An empty name matches none of the prefixes.
    const auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    // The region and script markers are looked for only inside this branch, so "en_HK" stays
    // English. They are listed with both separators because POSIX names write "zh_TW" and Windows
    // names write "zh-TW".
    if (starts("zh")) {
        // Traditional script: Taiwan, Hong Kong, Macao, or said outright.
        for (const char* traditional : {"_TW", "_HK", "_MO", "Hant", "-TW", "-HK", "-MO"})
            if (name.find(traditional) != std::string::npos) return language::zh_tw;
        // The default for Chinese without one of the markers: "zh", "zh_CN.UTF-8" and "zh-Hans-CN"
        // all end here.
        return language::zh_cn;
    }
    if (starts("ja")) return language::ja;
    if (starts("ko")) return language::ko;
    // Also the answer for "C", "POSIX" and an empty name, so a caller gets a usable language for
    // whatever name it passes.
    return language::en;
}

// The values are given in the order of the placeholder numbers, not in the order in which a
// sentence shows them, so each translation can place them as its grammar needs. A value may itself
// be a finished text: the interrupted row has no noun of its own after %1 and needs one that
// brings it, such as "3 documents" from tr_count.
std::string tr(language lang, text id, const std::vector<std::string>& values) {
    // A linear search through a few dozen rows for each text. The cast makes the language the
    // column index without a range check, so lang has to be one of the enum's five values.
    for (const row& r : table)
        if (r.id == id) return fill(r.texts[static_cast<int>(lang)], values);
    // No row has this id. The caller gets an empty string and no error, so a forgotten row shows
    // up only as missing text in the output.
    return std::string();
}

// For n = 1 in English count_documents gives "1 document"; for 0 it gives "0 documents" and for 3
// "3 documents". In Japanese the same id gives "1 件のドキュメント" and "3 件のドキュメント" from one pattern.
std::string tr_count(language lang, text id, std::int64_t n) {
    // Plain decimal digits, without grouping by thousands, in every language.
    const std::vector<std::string> values{std::to_string(n)};
    // Exactly 1 takes the singular; 0 and negative numbers go on to the plural row below. An id
    // without a singular leaves the loop without a match and ends there too.
    if (lang == language::en && n == 1)
        for (const auto& s : singulars)
            if (s.id == id) return fill(s.english_one, values);
    // Needs a row in the table for each count id even in English, because the list of singulars
    // covers no number but 1.
    return tr(lang, id, values);
}

// Works backwards from a finished sentence to the message that produced it, since only the text of
// the reason is passed in. For a message with a value, what stands before and after the value must
// match exactly; what lies between is taken as the value and set into the translated row. English
// goes the same way, so a recognized reason is shown in the table's English wording.
std::string translated_reason(language lang, const std::string& reason) {
    // The first entry that matches wins. An entry whose text is little more than a placeholder
    // would match many reasons, so it would have to stand after the more specific ones.
    for (const auto& entry : reasons) {
        // Passing "%1" as the value leaves the placeholder standing in the worker's finished text,
        // which shows where a real value would be.
        const std::string pattern = slim::text_of(entry.worker, {"%1"});
        const std::size_t placeholder = pattern.find("%1");
        // Without a placeholder the whole text has to be equal. With one, the length is tested
        // first: a reason shorter than the fixed text would let beginning and end match
        // overlapping characters, and the subtractions below would wrap around. The length may be
        // exactly that of the fixed text, which means an empty value.
        if (placeholder == std::string::npos) {
            // No values are passed, so the row shown for such a message must not contain a
            // placeholder.
            if (reason == pattern) return tr(lang, entry.shown);
        } else if (reason.size() >= pattern.size() - 2 &&
                   reason.compare(0, placeholder, pattern, 0, placeholder) == 0 &&
                   reason.compare(reason.size() - (pattern.size() - placeholder - 2), std::string::npos, pattern,
                                  placeholder + 2, std::string::npos) == 0) {
            // The 2 is the length of "%1". For a pattern "layer %1 bad" (12 characters,
            // placeholder at 6) and the reason "layer Sky bad" (13 characters), the fixed text is
            // 10 long and the value 3. The end " bad" is compared from position 9, and the value
            // is the 3 characters from position 6, "Sky".
            const std::size_t value_length = reason.size() - (pattern.size() - 2);
            // The value goes over unchanged, so a detail the worker wrote in its own words stays
            // in those words inside the translated sentence. Percent signs in it are harmless,
            // because fill does not read values again.
            return tr(lang, entry.shown, {reason.substr(placeholder, value_length)});
        }
    }
    // A worker message that has no entry in the list ends here as well and is shown untranslated,
    // so a new reason needs an entry there in addition to its row in the table.
    return reason;
}

}  // namespace cli
