#!/usr/bin/env bash
# Prints SQL for a selection catalogue: N published selections (ids bsel000001..; statuses
# 6 to 8, status 0) and N/10 that are not listed (status 5, or 7 but withdrawn), each with two
# briefs, one example, two free-sample tiers, three reward tiers, its own product with two
# photos, on platforms 1..7. Sample and task forms, categories, deadlines, commission rates
# and rewards are spread so that the page order has work to do.
# Usage: generate.sh N
set -euo pipefail
n=${1:?number of published selections}
echo "DELETE FROM brovvik_sec_brief WHERE selection_id LIKE 'bsel%';"
echo "DELETE FROM brovvik_sec_example WHERE selection_id LIKE 'bsel%';"
echo "DELETE FROM free_strategy WHERE selection_id LIKE 'bsel%';"
echo "DELETE FROM reward_strategy WHERE selection_id LIKE 'bsel%';"
echo "DELETE FROM brovvik_selection_info WHERE selection_id LIKE 'bsel%';"
echo "DELETE FROM brovvik_product_photo WHERE product_id BETWEEN 8000001 AND 8999999;"
echo "DELETE FROM brovvik_product WHERE product_id BETWEEN 8000001 AND 8999999;"
awk -v n="$n" 'BEGIN {
  total = n + int(n / 10);
  batch = 500;
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO brovvik_selection_info (selection_id, selection_name, enterprise_id, product_id, " \
            "product_category, content_type, selection_status, status, task_mode, platform, sample_mode, product_url, " \
            "sample_num, remain_num, commission_rate, estimated_cost, task_reward, sample_condition, reward_condition, " \
            "settlement_amount, task_ddl, detail, product_snap, product_photo_snap, created_at, updated_at, submit_at, " \
            "pass_at) VALUES";
    last = (i % batch == 0 || i == total);
    listed = i <= n;
    printf "  (\"bsel%06d\", \"压测选品 %d 号 精华液\", \"%d\", %d, %d, %d, %d, %d, %d, %d, %d, " \
           "\"https://shop.example.invalid/item/%d\", %d, %d, %d.%04d, %d.50, %d.00, \"粉丝一千以上 %d\", " \
           "\"销量达到十件 %d\", %d.00, DATE_ADD(\"2030-01-01\", INTERVAL %d HOUR), \"选品说明 %d：成分、用法与卖点。\", " \
           "\"{\\\"product_id\\\":%d,\\\"product_name\\\":\\\"p%d\\\",\\\"product_price\\\":%d}\", " \
           "\"[{\\\"photo_url\\\":\\\"https://example.invalid/s%d.png\\\",\\\"symbol\\\":1}]\", NOW(), NOW(), NOW(), NOW())%s\n",
           i, i, 900 + i % 40, 8000000 + i, i % 9, (i % 2) + 1, listed ? 6 + i % 3 : (i % 2 ? 5 : 7), (listed || i % 2) ? 0 : 1,
           (i % 2) + 1, (i % 7) + 1, (i % 3) + 1, i, 20 + i % 30, i % 20, i % 30, i % 10000, 50 + i % 70,
           (i * 7) % 300, i, i, i % 400, i % 3000, i, 8000000 + i, i, 100 + i % 900, i, (last ? ";" : ",");
  }
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO brovvik_product (product_id, product_name, product_type, shop_address, product_price, " \
            "product_detail, product_url, enterprise_id, created_at, updated_at, brand_name, kuaishou_product_id, " \
            "commission_price, public_commission, exclusive_commission, sales_count) VALUES";
    last = (i % batch == 0 || i == total);
    printf "  (%d, \"压测商品 %d\", %d, \"https://shop.example.invalid/%d\", %d.90, \"商品详情 %d\", " \
           "\"https://shop.example.invalid/item/%d\", \"%d\", NOW(), NOW(), \"品牌 %d\", %d, \"%d.00\", \"10%%\", \"15%%\", \"%d\")%s\n",
           8000000 + i, i, (i % 9) + 1, i, 100 + i % 900, i, i, 900 + i % 40, i % 50, 70000000000 + i, i % 90,
           i % 5000, (last ? ";" : ",");
  }
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO brovvik_product_photo (product_id, symbol, photo_url, photo_uid, created_at) VALUES";
    last = (i % batch == 0 || i == total);
    printf "  (%d, 1, \"https://example.invalid/p%d-1.png\", \"uid-%d-1\", NOW()), " \
           "(%d, 2, \"https://example.invalid/p%d-2.png\", \"uid-%d-2\", NOW())%s\n",
           8000000 + i, i, i, 8000000 + i, i, i, (last ? ";" : ",");
  }
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0) {
      b = "INSERT INTO brovvik_sec_brief (file_url, file_uid, selection_id, created_at, file_name) VALUES";
      print b;
    }
    last = (i % batch == 0 || i == total);
    printf "  (\"https://example.invalid/b%d-1.pdf\", \"bu%d-1\", \"bsel%06d\", NOW(), \"brief-%d-1.pdf\"), " \
           "(\"https://example.invalid/b%d-2.pdf\", \"bu%d-2\", \"bsel%06d\", NOW(), \"brief-%d-2.pdf\")%s\n",
           i, i, i, i, i, i, i, i, (last ? ";" : ",");
  }
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO brovvik_sec_example (file_url, file_uid, selection_id, created_at, file_name) VALUES";
    last = (i % batch == 0 || i == total);
    printf "  (\"https://example.invalid/e%d.mp4\", \"eu%d\", \"bsel%06d\", NOW(), \"example-%d.mp4\")%s\n",
           i, i, i, i, (last ? ";" : ",");
  }
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO free_strategy (strategy_id, selection_id, fans_num, sale_num, strategy_status, enroll_num, " \
            "choose_num, before_delivery_num, delivery_num, after_delivery_num) VALUES";
    last = (i % batch == 0 || i == total);
    printf "  (1, \"bsel%06d\", 1000, 5, 1, %d, %d, 1, 2, 3), (2, \"bsel%06d\", 10000, 20, 1, %d, %d, 0, 1, 2)%s\n",
           i, i % 30, i % 10, i, i % 20, i % 5, (last ? ";" : ",");
  }
  for (i = 1; i <= total; i++) {
    if ((i - 1) % batch == 0)
      print "INSERT INTO reward_strategy (reward, sale_actual, per_reward, strategy_status, selection_id) VALUES";
    last = (i % batch == 0 || i == total);
    printf "  (50.00, 10, 5.00, 1, \"bsel%06d\"), (120.00, 30, 4.00, 1, \"bsel%06d\"), (300.00, 100, 3.00, 1, \"bsel%06d\")%s\n",
           i, i, i, (last ? ";" : ",");
  }
}'
