#!/usr/bin/env bash
# Prints SQL for N sales tasks of one talent (task ids bst000001..), one per selection
# bsel000001..bselN of the catalogue that bench/selection_list/generate.sh makes (run that
# first with at least N), at stages 1..10, with the sign-up snapshots a real sign-up writes.
# The talent's platform accounts are those of bench/task_brief_list/generate.sh.
# Usage: generate.sh N [talent_id]
set -euo pipefail
n=${1:?number of sales tasks}
talent=${2:-299990001}
echo "DELETE FROM brovvik_sec_task_info WHERE talent_id = '$talent';"
awk -v n="$n" -v t="$talent" 'BEGIN {
  print "INSERT INTO brovvik_sec_task_info (task_id, selection_id, product_id, talent_id, account_id, platform_id, " \
        "talent_platform_info_snap, talent_personal_info_snap, talent_post_addr_snap, task_reward, talent_payment, " \
        "task_mode, sample_mode, task_status, task_stage, free_stage, reward_stage, create_date, select_date, " \
        "complete_status, logistics_status, assignment_status, update_at, withdraw_status, fans_num, sale_num, " \
        "sale_actual, sale_num_all, task_ddl) VALUES";
  for (i = 1; i <= n; i++)
    printf "  (\"bst%06d\", \"bsel%06d\", %d, \"%s\", %d, %d, " \
           "\"{\\\"platform_id\\\":%d,\\\"platform_nickname\\\":\\\"bench-nick-%d\\\",\\\"fans_count\\\":%d,\\\"home_page_url\\\":\\\"https://example.invalid/home/%d\\\"}\", " \
           "\"{\\\"talent_id\\\":\\\"%s\\\",\\\"talent_wx_nickname\\\":\\\"压测达人\\\",\\\"talent_age_bracket\\\":2,\\\"talent_gender\\\":1}\", " \
           "\"{\\\"receiver_name\\\":\\\"收件人\\\",\\\"phone_number\\\":\\\"138****0000\\\",\\\"region_code\\\":110101,\\\"detail_addr\\\":\\\"某街道 %d 号\\\"}\", " \
           "%d.00, %d.50, %d, %d, 1, %d, %d, %d, NOW(), NOW(), 0, %d, %d, NOW(), 1, %d, %d, %d, %d, " \
           "DATE_ADD(\"2030-01-01\", INTERVAL %d HOUR))%s\n",
           i, i, 8000000 + i, t, (i % 7) + 1, (i % 7) + 1, (i % 7) + 1, (i % 7) + 1, 1000 * ((i % 7) + 1), i, t, i,
           i % 300, i % 40, (i % 2) + 1, (i % 3) + 1, (i % 10) + 1, 1 + i % 5, i % 2, i % 3, 1 + i % 2, 1000 + i,
           i % 50, i % 30, i % 70, i % 3000, (i == n ? ";" : ",");
}'
