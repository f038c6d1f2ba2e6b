#!/usr/bin/env bash
# Prints SQL for one talent with N tasks: N projects spread over the seven platforms, an
# account of the talent on each platform, and one task per project at stages 1..16.
# Usage: generate.sh N [talent_id]
set -euo pipefail
n=${1:?number of tasks}
talent=${2:-299990001}
echo "DELETE FROM brovik_task_info WHERE talent_id = '$talent';"
echo "DELETE FROM brovik_platform_account_info WHERE talent_id = '$talent';"
echo "DELETE FROM project_info WHERE project_id LIKE 'bench%';"
echo "INSERT INTO brovik_platform_account_info (talent_id, platform_id, platform_nickname, fans_count) VALUES"
for p in 1 2 3 4 5 6 7; do
  sep=","; [ "$p" = 7 ] && sep=";"
  echo "  ('$talent', $p, 'bench-nick-$p', $((p * 1000)))$sep"
done
awk -v n="$n" -v t="$talent" 'BEGIN {
  print "INSERT INTO project_info (project_id, project_name, project_status, project_type, project_platform, " \
        "project_form, content_type, product_photo_snap, auto_task_id, created_at) VALUES";
  for (i = 1; i <= n; i++)
    printf "  (\"bench%06d\", \"压测项目 %d\", 6, 1, %d, 1, 1, \"[{\\\"photo_url\\\":\\\"https://example.invalid/p%d.png\\\",\\\"symbol\\\":1}]\", 1, NOW())%s\n",
           i, i, (i % 7) + 1, i, (i == n ? ";" : ",");
  print "INSERT INTO brovik_task_info (task_id, project_id, talent_id, task_stage, task_status, task_reward, " \
        "script_status, sketch_status, link_status, data_status, script_break_rate, link_break_rate, fee_form, " \
        "create_date) VALUES";
  for (i = 1; i <= n; i++)
    printf "  (\"b%09d\", \"bench%06d\", \"%s\", %d, 1, %d.5, 1, 1, 1, 1, %d, %d, 2, NOW())%s\n",
           i, i, t, (i % 16) + 1, i % 500, i % 3, i % 5, (i == n ? ";" : ",");
}'
