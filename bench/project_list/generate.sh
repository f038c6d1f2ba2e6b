#!/usr/bin/env bash
# Prints SQL for N catalogue projects (ids 7000001..), each with three recruit tiers.
# Statuses, platforms, forms and fee forms are spread so that every filter of the list
# keeps a share of them: statuses 1..7 (4..7 are listed), every 10th project failed for
# reason 2, every 20th a special project, platforms 1..7, forms 1..4, five fee-form sets.
# Usage: generate.sh N
set -euo pipefail
n=${1:?number of projects}
echo "DELETE FROM recruit_strategy WHERE project_id BETWEEN '7000001' AND '7999999';"
echo "DELETE FROM project_info WHERE project_id BETWEEN '7000001' AND '7999999';"
awk -v n="$n" 'BEGIN {
  split("1|2|1,2|3,1,2|2,3", fee, "|");
  batch = 1000;
  for (i = 1; i <= n; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO project_info (project_id, project_name, project_status, project_type, fail_reason, " \
            "project_platform, project_form, content_type, project_detail, recruit_num, apply_num, enterprise_id, " \
            "product_id, fee_form, recruit_ddl, product_snap, product_photo_snap, created_at) VALUES";
    last = (i % batch == 0 || i == n);
    printf "  (\"%d\", \"压测项目 %d 号 面霜\", %d, %d, %d, %d, %d, %d, \"项目说明 %d\", %d, %d, \"%d\", %d, \"%s\", " \
           "DATE_ADD(\"2030-01-01\", INTERVAL %d HOUR), \"{\\\"product_name\\\":\\\"p%d\\\"}\", " \
           "\"[{\\\"photo_url\\\":\\\"https://example.invalid/p%d.png\\\",\\\"symbol\\\":1}]\", NOW())%s\n",
           7000000 + i, i, (i % 7) + 1, (i % 20 == 0 ? 2 : 1), (i % 10 == 0 ? 2 : 0), (int(i / 7) % 7) + 1, (i % 4) + 1,
           (i % 2) + 1, i, 10 + i % 50, i % 13, 800 + i % 90, i, fee[(i % 5) + 1], i % 5000, i, i,
           (last ? ";" : ",");
  }
  for (i = 1; i <= n; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO recruit_strategy (project_id, strategy_id, fee_form, followers_low, followers_up, " \
            "recruit_number, offer, t_offer, service_charge) VALUES";
    last = (i % batch == 0 || i == n);
    for (s = 1; s <= 3; s++)
      printf "  (\"%d\", %d, %d, %d, %d, %d, %d.00, %d.00, %d.00)%s\n", 7000000 + i, s, ((i + s) % 3) + 1,
             (s - 1) * 10000, s * 10000, 2 + s, 100 * s, 120 * s, 20 * s, (s == 3 && last ? ";" : ",");
  }
}'
